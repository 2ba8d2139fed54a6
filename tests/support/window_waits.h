// Windows and messages that tests wait for: the visible top-level windows of a process, found
// by class, and the thread's message pump with a time limit.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

// The visible top-level windows of the process whose class is `className`, in Z order.
std::vector<HWND> VisibleTopWindows(DWORD processId, const wchar_t* className);

// The first of them other than `exclude`, looked for every 50 ms up to timeoutMs; null when
// none came.
HWND WaitForTopWindow(DWORD processId, const wchar_t* className, DWORD timeoutMs, HWND exclude = nullptr);

// Offered each message before it is translated and dispatched; true when it has handled it.
using MessageFilter = std::function<bool(MSG&)>;

// Dispatches the thread's messages until done() or the time is up; done()'s last answer. With
// a filter, each message goes to it first, as a modal loop's pre-translation would.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds, const MessageFilter& filter = nullptr);
// Dispatches the thread's messages for about `milliseconds`.
void PumpMessages(DWORD milliseconds, const MessageFilter& filter = nullptr);
