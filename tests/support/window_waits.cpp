/*
 * Finds visible top-level windows of a process by exact class name, and pumps this thread's
 * messages while waiting on a condition. VisibleTopWindows enumerates through CollectTopWindow,
 * which keeps windows matching owner process, visibility and class. WaitForTopWindow polls it
 * every 50 ms.
 */
#include "window_waits.h"

#include <cwchar>

namespace {

struct TopWindowSearch {
    DWORD processId;
    const wchar_t* className;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectTopWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<TopWindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[256] = {};
    GetClassNameW(window, className, 256);
    if (owner == search->processId && IsWindowVisible(window) && wcscmp(className, search->className) == 0)
        search->found.push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> VisibleTopWindows(DWORD processId, const wchar_t* className)
{
    TopWindowSearch search = {processId, className, {}};
    EnumWindows(&CollectTopWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForTopWindow(DWORD processId, const wchar_t* className, DWORD timeoutMs, HWND exclude)
{
    DWORD start = GetTickCount();
    do {
        // Searches at least once, even with a zero timeout. `exclude` lets a caller wait for a
        // second window besides one it already has. Unsigned tick subtraction stays right when
        // GetTickCount wraps.
        for (HWND window : VisibleTopWindows(processId, className)) {
            if (window != exclude)
                return window;
        }
        Sleep(50);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
}

bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds, const MessageFilter& filter)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A filter that returns true takes the message without it being dispatched.
            if (!filter || !filter(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        if (done())
            return true;
        if (GetTickCount() - start >= milliseconds)
            return done();
        // Sleeps up to 10 ms, or until input arrives, so the loop does not spin.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpMessages(DWORD milliseconds, const MessageFilter& filter)
{
    // The condition is never met, so messages are pumped for the whole time given.
    PumpUntil([] { return false; }, milliseconds, filter);
}
