#include "debug_run.h"

namespace {

std::wstring ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info)
{
    std::wstring line;
    SIZE_T length = info.nDebugStringLength;
    if (length == 0 || length > 65536)
        return line;
    if (info.fUnicode) {
        std::vector<wchar_t> text(length + 1, L'\0');
        SIZE_T read = 0;
        if (ReadProcessMemory(process, info.lpDebugStringData, text.data(), length * sizeof(wchar_t), &read))
            line.assign(text.data());
    } else {
        std::vector<char> text(length + 1, '\0');
        SIZE_T read = 0;
        if (ReadProcessMemory(process, info.lpDebugStringData, text.data(), length, &read)) {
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
    started_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

DebugRun::~DebugRun()
{
    if (thread_) {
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
            self->timeoutMs_ = 0xFFFFFFFF;  // now only wait for the exit event
            continue;
        }
        DEBUG_EVENT event = {};
        DWORD slice = self->timeoutMs_ == 0xFFFFFFFF ? 5000 : self->timeoutMs_ - waited;
        if (!WaitForDebugEvent(&event, slice > 200 ? 200 : slice))
            continue;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            std::wstring line = ReadDebugString(info.hProcess, event.u.DebugString);
            EnterCriticalSection(&self->lock_);
            self->result_.events.push_back(L"trace " + line);
            self->result_.trace.push_back(line);
            self->result_.traceMs.push_back(MillisecondsSince(startCounter));
            LeaveCriticalSection(&self->lock_);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // First-chance exceptions belong to the program (breakpoints excepted).
            if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            } else {
                EnterCriticalSection(&self->lock_);
                self->result_.events.push_back(L"breakpoint");
                LeaveCriticalSection(&self->lock_);
            }
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile)
                CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT: {
            wchar_t path[MAX_PATH] = {};
            if (event.u.LoadDll.hFile) {
                if (!GetFinalPathNameByHandleW(event.u.LoadDll.hFile, path, MAX_PATH, FILE_NAME_NORMALIZED))
                    path[0] = L'\0';
                CloseHandle(event.u.LoadDll.hFile);
            }
            EnterCriticalSection(&self->lock_);
            self->result_.events.push_back(std::wstring(L"load ") + (path[0] ? path : L"?"));
            LeaveCriticalSection(&self->lock_);
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            EnterCriticalSection(&self->lock_);
            self->result_.exitCode = event.u.ExitProcess.dwExitCode;
            self->result_.finished = self->timeoutMs_ != 0xFFFFFFFF;
            self->result_.elapsedMs = GetTickCount() - startTick;
            self->result_.exitMs = MillisecondsSince(startCounter);
            LeaveCriticalSection(&self->lock_);
            running = false;
            break;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 0;
}

DebugRunResult RunUnderDebugger(const std::wstring& commandLine, DWORD timeoutMs)
{
    DebugRun run(commandLine, timeoutMs);
    if (!run.Start())
        return DebugRunResult{};
    return run.Wait();
}
