/*
 * Turns each raw debug event of the watched program into a WatchedDebugEvent. NextDebugEvent waits
 * for one event and reads what the caller needs from it: the program's debug string through its
 * process handle, the loaded library's path, or the exit code. It closes the file handles the
 * event carries and continues the event before returning, so each call that gets an event leaves
 * the program running again.
 */
#include "debug_events.h"

#include <vector>

namespace {

constexpr SIZE_T kLongestLine = 65536;

std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    std::wstring line;
    // The buffers below get one extra zero element, so the text read always ends in a terminator,
    // even when the cap cuts the string short.
    SIZE_T length = info.nDebugStringLength;
    if (length == 0)
        return line;
    if (length > kLongestLine)
        length = kLongestLine;
    SIZE_T read = 0;
    if (info.fUnicode) {
        std::vector<wchar_t> text(length + 1, L'\0');
        // A failed read leaves the line empty rather than partial.
        if (ReadProcessMemory(process, info.lpDebugStringData, text.data(), length * sizeof(wchar_t), &read))
            line.assign(text.data());
    } else {
        std::vector<char> text(length + 1, '\0');
        if (ReadProcessMemory(process, info.lpDebugStringData, text.data(), length, &read)) {
            // Narrow strings are converted from the ANSI code page; this first call only measures,
            // counting the terminator, and -1 makes it stop at the first zero.
            int size = MultiByteToWideChar(CP_ACP, 0, text.data(), -1, nullptr, 0);
            if (size > 0) {
                std::vector<wchar_t> wide(size);
                MultiByteToWideChar(CP_ACP, 0, text.data(), -1, wide.data(), size);
                line.assign(wide.data());
            }
        }
    }
    return line;
}

}  // namespace

bool NextDebugEvent(HANDLE process, DWORD waitMs, WatchedDebugEvent* event)
{
    DEBUG_EVENT debug = {};
    if (!WaitForDebugEvent(&debug, waitMs))
        return false;
    *event = WatchedDebugEvent();
    DWORD status = DBG_CONTINUE;
    switch (debug.dwDebugEventCode) {
    case OUTPUT_DEBUG_STRING_EVENT:
        event->kind = WatchedDebugEvent::kOutput;
        event->text = ReadDebugString(process, debug.u.DebugString);
        break;
    case EXCEPTION_DEBUG_EVENT:
        // First-chance exceptions belong to the program (breakpoints excepted).
        if (debug.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT)
            status = DBG_EXCEPTION_NOT_HANDLED;
        else
            event->kind = WatchedDebugEvent::kBreakpoint;
        break;
    case CREATE_PROCESS_DEBUG_EVENT:
        // The image file's handle comes with the event and is the debugger's to close; the event
        // itself stays kOther.
        if (debug.u.CreateProcessInfo.hFile)
            CloseHandle(debug.u.CreateProcessInfo.hFile);
        break;
    case LOAD_DLL_DEBUG_EVENT: {
        event->kind = WatchedDebugEvent::kLoad;
        wchar_t path[MAX_PATH] = {};
        if (debug.u.LoadDll.hFile) {
            if (GetFinalPathNameByHandleW(debug.u.LoadDll.hFile, path, MAX_PATH, FILE_NAME_NORMALIZED))
                event->text = path;
            CloseHandle(debug.u.LoadDll.hFile);
        }
        break;
    }
    case EXIT_PROCESS_DEBUG_EVENT:
        event->kind = WatchedDebugEvent::kExit;
        event->exitCode = debug.u.ExitProcess.dwExitCode;
        break;
    default:
        break;
    }
    // Every event must be continued or the program's threads stay suspended; for exceptions other
    // than breakpoints the status hands the exception back to the program's own handlers.
    ContinueDebugEvent(debug.dwProcessId, debug.dwThreadId, status);
    return true;
}
