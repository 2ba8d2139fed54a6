// What the host window, its pages and the worker thread share: the page state, the run
// request that the confirmation page leaves for the worker, the worker context and the
// progress message. Plain data, no window classes, so that the uninstall sequence can use it
// without knowing the pages.
#pragma once

#include <windows.h>

#include "app/environment_probe.h"  // SuiteModelList
#include "base/outcome.h"          // StepOutcomeList

enum PageState : int {
    PAGE_CONFIRM = 0,
    PAGE_RUNNING = 1,
    PAGE_FINISHED = 2,
};

// Full uninstall, or removal of the one printer chosen on the confirmation page.
struct RunRequest {
    int modeFlag = 1;  // 1: full uninstall, 0: the chosen printer only
    wchar_t printerName[256] = {};
    wchar_t driverName[256] = {};
    int sharingCount = 0;  // listed suite printers using driverName, the chosen one included
};

// The worker reaches everything it needs through this: written on the window thread
// before the worker starts, read-only while it runs.
struct WorkerContext {
    HWND reportTarget = nullptr;  // the progress page: every report is posted here
    // A program without any window (the console uninstaller) leaves reportTarget null: the
    // reports go to this thread's message queue instead, and no step may show a box.
    DWORD reportThread = 0;
    bool windowless = false;
    const RunRequest* request = nullptr;
    const SuiteModelList* models = nullptr;
    wchar_t startMenuProgramsPath[1024] = {};  // the sequence's own scratch text
    StepOutcomeList* outcomes = nullptr;       // when set, the run adds what each step did
};

// Posted by the worker to the progress page (or the waiting thread); never sent.
constexpr UINT WM_UNINSTALL_PROGRESS = WM_USER + 1095;  // 2119
constexpr WPARAM UNINSTALL_PROGRESS_POSITION = 289;     // lParam: percent
constexpr WPARAM UNINSTALL_PROGRESS_FINISHED = 530;     // lParam: 0, always the last report

// Where the reports go: a window, or, when there is none, a thread's message queue.
struct ProgressTarget {
    HWND window = nullptr;
    DWORD thread = 0;  // used only without a window
    ProgressTarget() = default;
    ProgressTarget(HWND page) : window(page) {}  // the usual target: the progress page
    ProgressTarget(HWND page, DWORD waitingThread) : window(page), thread(waitingThread) {}
};

inline BOOL PostProgressReport(const ProgressTarget& target, WPARAM code, LPARAM value)
{
    if (target.window == nullptr && target.thread != 0)
        return PostThreadMessageW(target.thread, WM_UNINSTALL_PROGRESS, code, value);
    return PostMessageW(target.window, WM_UNINSTALL_PROGRESS, code, value);
}

inline BOOL PostProgressPosition(const ProgressTarget& target, int percent)
{
    return PostProgressReport(target, UNINSTALL_PROGRESS_POSITION, static_cast<LPARAM>(percent));
}

inline BOOL PostProgressFinished(const ProgressTarget& target)
{
    return PostProgressReport(target, UNINSTALL_PROGRESS_FINISHED, 0);
}
