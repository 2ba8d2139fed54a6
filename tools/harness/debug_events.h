// The loop of a debugger that only watches: the tests and the wizard driver start a program
// as its debugger (DEBUG_ONLY_THIS_PROCESS) to see every line it writes with
// OutputDebugStringW, as a debugger on Windows would, and its exit code.
#pragma once

#include <windows.h>

#include <string>

struct WatchedDebugEvent {
    // kBreakpoint: the loader's first, once the libraries the program imports are loaded;
    // kLoad: a library loaded.
    enum Kind { kOther, kOutput, kBreakpoint, kLoad, kExit };
    Kind kind = kOther;
    std::wstring text;    // kOutput: the line written (at most 65536 characters); kLoad: the
                          // library's path, empty when it cannot be told
    DWORD exitCode = 0;   // kExit
};

// Waits up to waitMs for the next debug event of the program this thread started as its
// debugger, answers it (exceptions other than breakpoints go back to the program, which
// handles its own; the file handles that come with the events are closed) and says what it
// was. False when no event came in that time. After kExit the program is gone.
bool NextDebugEvent(HANDLE process, DWORD waitMs, WatchedDebugEvent* event);
