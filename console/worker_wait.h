// The console program's wait for the worker thread: the worker's progress reports are shown as
// they come, and the wait ends when the thread has ended, not when a finished report arrives,
// so that nothing the worker waits for (a window no one can answer in session 0) keeps the
// program beyond its time.
#pragma once

#include <windows.h>

enum class WorkerWaitResult {
    kEnded,     // the worker thread has ended; every report it posted has been handed on
    kTimedOut,  // the time was up with the worker still running
};

// Hands every position report (WM_UNINSTALL_PROGRESS, UNINSTALL_PROGRESS_POSITION) posted to the
// calling thread to onReport, in order, until the worker thread ends or budgetMs have passed.
WorkerWaitResult WaitForWorker(HANDLE worker, DWORD budgetMs, void (*onReport)(int percent));
