// Fixed texts of the program: names it owns, switches it accepts and how it shows its texts.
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

// String-table texts: the two characters of the escape sequence and what they stand for,
// and the token replaced by the suite's title.
inline constexpr wchar_t kTextEscape[] = L"\\n";
inline constexpr wchar_t kTextEscapeReplacement[] = L"\n";
inline constexpr wchar_t kTitlePlaceholder[] = L"%TITLE%";

// Shown on a control whose string-table entry is missing.
inline constexpr wchar_t kControlTextFallback[] = L"";
