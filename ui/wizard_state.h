// What the host window, its pages and the worker thread share: the page state, the run
// request that the confirmation page leaves for the worker, the worker context and the
// progress message. Plain data, no window classes, so that the uninstall sequence can use it
// without knowing the pages.
#pragma once

#include <windows.h>

#include "app/environment_probe.h"  // SuiteModelList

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
    const RunRequest* request = nullptr;
    const SuiteModelList* models = nullptr;
    wchar_t startMenuProgramsPath[1024] = {};  // the sequence's own scratch text
};

// Posted by the worker to the progress page; never sent.
constexpr UINT WM_UNINSTALL_PROGRESS = WM_USER + 1095;  // 2119
constexpr WPARAM UNINSTALL_PROGRESS_POSITION = 289;     // lParam: percent
constexpr WPARAM UNINSTALL_PROGRESS_FINISHED = 530;     // lParam: 0, always the last report

inline BOOL PostProgressPosition(HWND page, int percent)
{
    return PostMessageW(page, WM_UNINSTALL_PROGRESS, UNINSTALL_PROGRESS_POSITION, static_cast<LPARAM>(percent));
}

inline BOOL PostProgressFinished(HWND page)
{
    return PostMessageW(page, WM_UNINSTALL_PROGRESS, UNINSTALL_PROGRESS_FINISHED, 0);
}
