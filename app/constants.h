// Fixed texts of the program: names it owns, switches it accepts and the places in the setup
// description that it reads besides the ones every suite installer writes.
#pragma once

// Single instance: the named mutex held for the whole run and the host window's class,
// which the host's dialog template names and a second start looks for.
inline constexpr wchar_t kSingleInstanceMutex[] = L"Vellix.PrinterSuite.Uninstaller.SingleInstance";
inline constexpr wchar_t kPrivateWindowClass[] = L"VellixSuiteUninstallerHost";
// The class whose registration the private class copies: the system dialog class.
inline constexpr wchar_t kBaseWindowClass[] = L"#32770";

// First command-line argument that delays start-up by 200 ms (any letter case), for a
// caller that is itself still closing.
inline constexpr wchar_t kStartupDelaySwitch[] = L"/delay";

// Setup description paths of the values read at start-up.
inline constexpr wchar_t kSuiteTitlePath[] = L"/SERTUP_INFO/PRODUCT/Title";
inline constexpr wchar_t kScannerFlagPath[] = L"/SERTUP_INFO/PRODUCT/ScannerFlag";
inline constexpr wchar_t kLanguageListPath[] = L"/SERTUP_INFO/LANGUAGE/Lang_Info";

// String-table texts: the two characters of the escape sequence and what they stand for,
// and the token replaced by the suite's title.
inline constexpr wchar_t kTextEscape[] = L"\\n";
inline constexpr wchar_t kTextEscapeReplacement[] = L"\n";
inline constexpr wchar_t kTitlePlaceholder[] = L"%TITLE%";

// Trace line written when the command line cannot be split.
inline constexpr wchar_t kTraceCommandLineSplitFailed[] = L"Uninstall: the command line could not be split";

// Windows family texts, element names in the driver-file list paths of the setup description:
// one for XP and Server 2003 (version codes 7, 8, 12, 14), one for every later Windows.
inline constexpr wchar_t kFamilyTagXp[] = L"WinXP";
inline constexpr wchar_t kFamilyTagNt6[] = L"WinNT6";

// Trace of the Windows classification: a fixed line, then the values.
inline constexpr wchar_t kTraceVersionProbe[] = L"GetWindowsVersionCode";
inline constexpr wchar_t kTraceVersionFormat[] = L"version code %u platform %u major %u minor %u";

// Shown on a control whose string-table entry is missing.
inline constexpr wchar_t kControlTextFallback[] = L"";
