// The exit script that a full uninstall leaves behind in the user's temporary folder: it waits
// until the uninstaller's process has ended, deletes the uninstaller, removes the folders this
// leaves empty (the three levels between the uninstaller and the system directory, never the
// system directory itself) and then deletes itself.
//
// Paths go into the script only inside double quotes, and only when no character of theirs
// could change what the script does: a path holding a double quote, a percent sign, a
// wildcard, a redirection or pipe character or a control character is refused, and so is a
// script path holding any character that cmd treats specially on the command line that starts
// the script (& < > ( ) @ ^ | !). The script turns delayed expansion off, so an exclamation
// mark in the uninstaller's path stays literal. The text must survive the conversion to the
// ANSI code page unchanged: a character the code page lacks (which would become "?", a
// wildcard) or maps to a look-alike refuses the script.
#pragma once

#include <cstddef>

// The script's file name in the temporary folder.
inline constexpr wchar_t kExitScriptFileName[] = L"VellixSuiteUninstallCleanup.cmd";

// The script's text for the uninstaller at uninstallerPath and the script at scriptPath
// (both full paths). False, with an empty text, when a path is refused or the text does not
// fit in capacity characters.
bool ComposeExitScript(const wchar_t* uninstallerPath, const wchar_t* scriptPath, wchar_t* text, size_t capacity);

// Writes text to scriptPath in the ANSI code page (no terminating zero), replacing what the
// file held. False, leaving no partly written file, when the text does not convert unchanged
// or the file cannot be written.
bool WriteExitScript(const wchar_t* scriptPath, const wchar_t* text);

// Starts the script hidden (ShellExecuteW "open"). True when the shell accepted it.
bool StartExitScript(const wchar_t* scriptPath);

// All of it for this program: the script for the running executable, in the temporary folder,
// written and started. False when any step gave up (nothing is started then).
bool WriteAndStartExitScript();
