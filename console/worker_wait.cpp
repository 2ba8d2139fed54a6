#include "console/worker_wait.h"

#include "ui/wizard_state.h"

namespace {

// The reports waiting in this thread's queue, in order; anything else there is dropped.
void HandOnReports(void (*onReport)(int percent))
{
    MSG message = {};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_UNINSTALL_PROGRESS && message.wParam == UNINSTALL_PROGRESS_POSITION && onReport)
            onReport(static_cast<int>(message.lParam));
    }
}

}  // namespace

WorkerWaitResult WaitForWorker(HANDLE worker, DWORD budgetMs, void (*onReport)(int percent))
{
    const DWORD begun = GetTickCount();
    for (;;) {
        HandOnReports(onReport);
        const DWORD elapsed = GetTickCount() - begun;
        if (elapsed >= budgetMs)
            return WaitForSingleObject(worker, 0) == WAIT_OBJECT_0 ? WorkerWaitResult::kEnded
                                                                   : WorkerWaitResult::kTimedOut;
        DWORD woken = MsgWaitForMultipleObjects(1, &worker, FALSE, budgetMs - elapsed, QS_ALLPOSTMESSAGE);
        if (woken == WAIT_OBJECT_0) {
            HandOnReports(onReport);  // what it posted before it ended
            return WorkerWaitResult::kEnded;
        }
        if (woken == WAIT_FAILED) {
            // No queue to watch: the thread alone, for the rest of the time.
            woken = WaitForSingleObject(worker, budgetMs - elapsed);
            HandOnReports(onReport);
            return woken == WAIT_OBJECT_0 ? WorkerWaitResult::kEnded : WorkerWaitResult::kTimedOut;
        }
    }
}
