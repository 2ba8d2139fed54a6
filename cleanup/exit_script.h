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
// No path is written into the script: cmd reads a script's text in the console's code page,
// which is neither the ANSI one nor able to hold every path (a CJK folder on a Western system),
// and a path it misreads would make the script take "not found" for "removed". The text is
// plain ASCII, the same in every code page; the uninstaller's path and the system folder reach
// the script as its arguments, which cmd receives as UTF-16, and the script finds its own folder
// (and the marker in it) from its own path. cmd is started with CreateProcessW by its full path
// in the system folder, not through the shell's association for scripts (which the user could
// change), with the system folder as its working folder and no window, without AutoRun commands
// and with delayed expansion off, so that an exclamation mark in a path stays literal. Inside,
// every program (ping, the second cmd) is named by its full path in the system folder, and PATH
// holds the system folder alone: the script runs elevated or as SYSTEM, and cmd would otherwise
// take a program of that name from its working folder or PATH, folders a user may write to.
//
// A path that could change what cmd does is refused: one holding a double quote, a percent
// sign, a wildcard, a redirection or pipe character or a control character, and a script path
// or system folder (both reach the second cmd without quotes) holding any character that cmd
// treats specially there (& < > ( ) @ ^ | ! blank , ; =).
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

// The script's text: ASCII, no path in it. Its arguments are the uninstaller's path and the
// system folder.
extern const wchar_t kExitScriptText[];

// The parameters of cmd that run the script at scriptPath for the uninstaller at
// uninstallerPath with the programs of systemFolder (all full paths). False, with a trace line
// and empty parameters, when a path is refused or the parameters do not fit in capacity
// characters.
bool ComposeExitScriptCommand(const wchar_t* uninstallerPath, const wchar_t* scriptPath, const wchar_t* systemFolder,
                              wchar_t* parameters, size_t capacity);

// Writes text, which must be ASCII, to a new file scriptPath (no terminating zero) and opens it
// again for reading only, without write or delete sharing; that handle goes to held. False,
// leaving no file and no handle, when the text holds anything but ASCII, the name is taken or
// the file cannot be written.
bool WriteExitScript(const wchar_t* scriptPath, const wchar_t* text, HANDLE* held);

// Starts the system folder's cmd.exe by its full path (CreateProcessW, no window, no handle
// passed on) with the parameters, in the system folder. True when it started.
bool StartExitScript(const wchar_t* scriptPath, const wchar_t* parameters);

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
