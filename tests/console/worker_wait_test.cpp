// The console program's wait for the worker: reports handed on in order, the end of the thread
// (not a finished report) ends the wait, and a worker that never ends is given up on in time.
#include "console/worker_wait.h"

#include "ui/wizard_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> g_reports;
void Note(int percent) { g_reports.push_back(percent); }

// A worker played by a thread: posts `reports` to the waiting thread, then, as told, posts the
// finished report, and stays until `release` is set (null: ends at once).
struct PlayedWorker {
    DWORD target;
    std::vector<int> reports;
    bool postFinished;
    HANDLE release;
};

DWORD WINAPI Play(void* data)
{
    auto* worker = static_cast<PlayedWorker*>(data);
    for (int percent : worker->reports) {
        PostThreadMessageW(worker->target, WM_UNINSTALL_PROGRESS, UNINSTALL_PROGRESS_POSITION, percent);
        Sleep(10);
    }
    if (worker->postFinished)
        PostThreadMessageW(worker->target, WM_UNINSTALL_PROGRESS, UNINSTALL_PROGRESS_FINISHED, 0);
    if (worker->release)
        WaitForSingleObject(worker->release, INFINITE);
    return 0;
}

HANDLE Start(PlayedWorker& worker)
{
    MSG message;
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // this thread's queue
    worker.target = GetCurrentThreadId();
    return CreateThread(nullptr, 0, &Play, &worker, 0, nullptr);
}

}  // namespace

TEST(WorkerWait, EveryReportIsHandedOnAndTheThreadsEndEndsTheWait)
{
    g_reports.clear();
    PlayedWorker worker = {0, {5, 20, 30, 40, 50, 60, 75, 80, 100}, true, nullptr};
    HANDLE thread = Start(worker);
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(WorkerWaitResult::kEnded, WaitForWorker(thread, 30000, &Note));
    EXPECT_EQ((std::vector<int>{5, 20, 30, 40, 50, 60, 75, 80, 100}), g_reports);
    CloseHandle(thread);
}

TEST(WorkerWait, AWorkerThatEndsWithoutAFinishedReportStillEndsTheWait)
{
    g_reports.clear();
    PlayedWorker worker = {0, {5, 20}, false, nullptr};
    HANDLE thread = Start(worker);
    const DWORD begun = GetTickCount();
    EXPECT_EQ(WorkerWaitResult::kEnded, WaitForWorker(thread, 30000, &Note));
    EXPECT_LT(GetTickCount() - begun, 10000u);
    EXPECT_EQ((std::vector<int>{5, 20}), g_reports);
    CloseHandle(thread);
}

// Held by something no one answers: the finished report has come (or not), the thread lives on;
// the wait ends when its time is up, not before, and says so.
TEST(WorkerWait, AWorkerThatNeverEndsIsGivenUpOnWhenTheTimeIsUp)
{
    for (bool postFinished : {true, false}) {
        SCOPED_TRACE(postFinished ? "finished report posted" : "no finished report");
        g_reports.clear();
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        PlayedWorker worker = {0, {5}, postFinished, release};
        HANDLE thread = Start(worker);
        const DWORD begun = GetTickCount();
        EXPECT_EQ(WorkerWaitResult::kTimedOut, WaitForWorker(thread, 1500, &Note));
        const DWORD waited = GetTickCount() - begun;
        EXPECT_GE(waited, 1400u) << "ended before its time (at the finished report?)";
        EXPECT_LT(waited, 10000u);
        EXPECT_EQ(std::vector<int>{5}, g_reports);
        SetEvent(release);
        WaitForSingleObject(thread, 5000);
        CloseHandle(thread);
        CloseHandle(release);
    }
}
