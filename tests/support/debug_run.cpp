/*
 * Runs a command line under a debugger. The debug events of a process go only to the thread that
 * created it, so Start hands creation and the whole event loop to a thread of their own. Start
 * blocks on the started_ event, which Loop sets whether or not creation worked. Loop then collects
 * output, breakpoint, load and exit events into result_ under lock_. Wait joins the thread and
 * returns a copy of result_, while TraceSoFar copies the trace at any point in between.
 */
#include "debug_run.h"

#include "debug_events.h"

namespace {

// Counter ticks are turned into milliseconds, for example 3,000,000 ticks at 10,000,000 per second
// gives 300.0 ms.
double MillisecondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now = {};
    LARGE_INTEGER frequency = {};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

DebugRun::DebugRun(const std::wstring& commandLine, DWORD timeoutMs) : commandLine_(commandLine), timeoutMs_(timeoutMs)
{
    InitializeCriticalSection(&lock_);
    // The event is manual-reset and starts unset, so a single SetEvent releases Start for good.
    started_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

DebugRun::~DebugRun()
{
    if (thread_) {
        // The thread is joined first, so Loop never touches a destroyed object.
        Wait();
    }
    if (started_)
        CloseHandle(started_);
    DeleteCriticalSection(&lock_);
}

bool DebugRun::Start()
{
    thread_ = CreateThread(nullptr, 0, &DebugRun::Loop, this, 0, nullptr);
    if (!thread_)
        return false;
    WaitForSingleObject(started_, INFINITE);
    // result_.started is set before SetEvent, so it is final once the wait returns.
    return result_.started;
}

DebugRunResult DebugRun::Wait()
{
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    EnterCriticalSection(&lock_);
    DebugRunResult copy = result_;
    LeaveCriticalSection(&lock_);
    return copy;
}

std::vector<std::wstring> DebugRun::TraceSoFar() const
{
    EnterCriticalSection(&lock_);
    std::vector<std::wstring> copy = result_.trace;
    LeaveCriticalSection(&lock_);
    return copy;
}

DWORD WINAPI DebugRun::Loop(void* param)
{
    auto* self = static_cast<DebugRun*>(param);
    std::vector<wchar_t> command(self->commandLine_.begin(), self->commandLine_.end());
    command.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &startup, &info)) {
        SetEvent(self->started_);
        return 0;
    }
    DWORD startTick = GetTickCount();
    LARGE_INTEGER startCounter = {};
    QueryPerformanceCounter(&startCounter);
    self->processId_ = info.dwProcessId;
    self->result_.started = true;
    SetEvent(self->started_);

    bool running = true;
    while (running) {
        DWORD waited = GetTickCount() - startTick;
        if (waited >= self->timeoutMs_) {
            TerminateProcess(info.hProcess, 0xDEAD);
            // The time is up, so the process is ended with exit code 0xDEAD. 0xFFFFFFFF marks that
            // state: TerminateProcess is not repeated, and the exit event later records finished
            // as false.
            self->timeoutMs_ = 0xFFFFFFFF;  // now only wait for the exit event
            continue;
        }
        // Waits are capped at 200 ms so that the deadline is checked often. With a 30000 ms limit
        // and 29950 ms gone, the slice is 50.
        DWORD slice = self->timeoutMs_ == 0xFFFFFFFF ? 5000 : self->timeoutMs_ - waited;
        WatchedDebugEvent event;
        // When no event comes within the slice, the loop goes round and checks the time again.
        if (!NextDebugEvent(info.hProcess, slice > 200 ? 200 : slice, &event))
            continue;
        if (event.kind == WatchedDebugEvent::kOutput) {
            EnterCriticalSection(&self->lock_);
            self->result_.events.push_back(L"trace " + event.text);
            self->result_.trace.push_back(event.text);
            self->result_.traceMs.push_back(MillisecondsSince(startCounter));
            LeaveCriticalSection(&self->lock_);
        } else if (event.kind == WatchedDebugEvent::kBreakpoint || event.kind == WatchedDebugEvent::kLoad) {
            EnterCriticalSection(&self->lock_);
            self->result_.events.push_back(event.kind == WatchedDebugEvent::kBreakpoint
                                               ? std::wstring(L"breakpoint")
                                               : L"load " + (event.text.empty() ? std::wstring(L"?") : event.text));
            LeaveCriticalSection(&self->lock_);
        } else if (event.kind == WatchedDebugEvent::kExit) {
            EnterCriticalSection(&self->lock_);
            self->result_.exitCode = event.exitCode;
            // finished is true only when the deadline never fired.
            self->result_.finished = self->timeoutMs_ != 0xFFFFFFFF;
            self->result_.elapsedMs = GetTickCount() - startTick;
            self->result_.exitMs = MillisecondsSince(startCounter);
            LeaveCriticalSection(&self->lock_);
            running = false;
        }
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 0;
}

DebugRunResult RunUnderDebugger(const std::wstring& commandLine, DWORD timeoutMs)
{
    DebugRun run(commandLine, timeoutMs);
    // When the process could not be created, the result is default-constructed, with started
    // false.
    if (!run.Start())
        return DebugRunResult{};
    return run.Wait();
}
