// The exit script that a full uninstall leaves behind: it waits until the uninstaller's process
// has ended, deletes the uninstaller, removes the folders this leaves empty (the three levels
// between the uninstaller and the system directory, never the system directory itself) and
// then deletes itself and its folder.
//
// The script runs elevated, so it is written where only Administrators and SYSTEM can write:
// a folder of its own under the Windows temporary folder, with a fresh random name (a folder
// that already exists is never used, so no one can prepare it beforehand) and an access list
// of its own, not inherited, that admits Administrators and SYSTEM only. The user's temporary
// folder, or a folder inside it, would let any process of the user replace the script before
// cmd reads it. Besides, the uninstaller holds the script open without write or delete sharing
// until its process ends.
//
// The wait: the uninstaller also holds a marker file in that folder, without delete sharing,
// until its process ends (the system closes the handle then). The script waits, with no limit,
// until it can delete the marker; then it tries to delete the uninstaller, and only a file that
// stays locked after the process has ended is given up after about ten minutes.
//
// Paths go into the script only inside double quotes (but for the script's folder, in the
// command that removes it), and only when no character of theirs could change what the script
// does: a path holding a double quote, a percent sign, a wildcard, a redirection or pipe
// character or a control character is refused, and so is a script or marker path holding any
// character that cmd treats specially on the command line that starts the script or that
// would split an unquoted path (& < > ( ) @ ^ | ! blank , ; =). The script turns delayed
// expansion off, so an exclamation mark in the uninstaller's path stays literal. The text must
// survive the conversion to the ANSI code page unchanged: a character the code page lacks
// (which would become "?", a wildcard) or maps to a look-alike refuses the script.
#pragma once

#include <windows.h>

#include <cstddef>

// The script's and the marker's file names inside the script's folder.
inline constexpr wchar_t kExitScriptFileName[] = L"VellixSuiteUninstallCleanup.cmd";
inline constexpr wchar_t kExitScriptMarkerName[] = L"UninstallerRunning.lock";
// The script's folder: this text followed by 32 random hexadecimal digits, in the Windows
// temporary folder.
inline constexpr wchar_t kExitScriptFolderPrefix[] = L"VxUninstall-";

// Makes the script's folder (see above) and writes its full path to folder. False, with nothing
// made, when the Windows temporary folder cannot be found, no fresh name could be taken, or the
// folder cannot be made with its access list.
bool MakeExitScriptFolder(wchar_t* folder, size_t capacity);

// The script's text for the uninstaller at uninstallerPath, the marker at markerPath and the
// script at scriptPath (all full paths). False, with an empty text, when a path is refused or
// the text does not fit in capacity characters.
bool ComposeExitScript(const wchar_t* uninstallerPath, const wchar_t* markerPath, const wchar_t* scriptPath,
                       wchar_t* text, size_t capacity);

// Writes text to a new file scriptPath in the ANSI code page (no terminating zero) and opens it
// again for reading only, without write or delete sharing; that handle goes to held. False,
// leaving no file and no handle, when the text does not convert unchanged, the name is taken
// or the file cannot be written.
bool WriteExitScript(const wchar_t* scriptPath, const wchar_t* text, HANDLE* held);

// Starts the script hidden (ShellExecuteW "open"). True when the shell accepted it.
bool StartExitScript(const wchar_t* scriptPath);

// What stays open until the process ends once the script has been started.
struct ExitScriptHolds {
    HANDLE marker = INVALID_HANDLE_VALUE;
    HANDLE script = INVALID_HANDLE_VALUE;
    wchar_t folder[MAX_PATH] = {};
};

// All of it for this program: the script for the running executable made in a folder of its
// own, the marker held, the script written and started. False when any step gave up: then
// nothing is started and nothing is left (no folder, no file, no handle).
bool WriteAndStartExitScript(ExitScriptHolds& holds);
