/*
 * Runs child programs with their output captured on anonymous pipes. Start makes the pipes, keeps
 * only their read ends in this process and launches the program. Finish then polls: it reads the
 * pipes and calls whileRunning at each tick, ends the program at the time limit and collects its
 * exit code. Close releases every handle; it runs after a failed start, at the end of Finish and
 * in the destructor, so a finished ChildProcess holds no handles. RunChild and RunTool wrap Start
 * and Finish in one call.
 */
#include "child_process.h"

#include <vector>

namespace {

// Everything the pipe holds now, without waiting for more; false once the pipe is closed
// and empty.
bool ReadAvailable(HANDLE pipe, std::string& text)
{
    // Peeks before each read so that ReadFile never blocks. A failed peek or an empty read gives
    // false.
    DWORD available = 0;
    for (;;) {
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0)
            return true;
        char buffer[4096];
        DWORD read = 0;
        // Reads at most 4096 bytes per pass; the loop goes on until the peek finds nothing
        // waiting.
        if (!ReadFile(pipe, buffer, sizeof(buffer), &read, nullptr) || read == 0)
            return false;
        text.append(buffer, read);
    }
}

}  // namespace

ChildProcess::~ChildProcess()
{
    Close();
}

void ChildProcess::Close()
{
    if (process_)
        CloseHandle(process_);
    if (outRead_)
        CloseHandle(outRead_);
    if (errRead_)
        CloseHandle(errRead_);
    process_ = outRead_ = errRead_ = nullptr;
}

bool ChildProcess::Start(const std::wstring& commandLine, const ChildOptions& options)
{
    options_ = options;
    result_ = ChildResult();
    // The handles are made inheritable so that the child can receive the write ends.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE outWrite = nullptr;
    HANDLE errWrite = nullptr;
    // Standard error gets a pipe of its own only when asked. On a failure, the write end already
    // made is closed and Close frees the read ends.
    if (!CreatePipe(&outRead_, &outWrite, &inherit, 0) ||
        (options_.separateErrors && !CreatePipe(&errRead_, &errWrite, &inherit, 0))) {
        result_.startError = GetLastError();
        if (outWrite)
            CloseHandle(outWrite);
        Close();
        return false;
    }
    // Only the program's ends of the pipes are inherited: a read end left open in the program
    // would keep its own pipe from ever closing.
    SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
    if (errRead_)
        SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite ? errWrite : outWrite;
    startup.hStdInput = nullptr;
    // CreateProcessW may change its command-line buffer, so it gets a writable, terminated copy.
    std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
    command.push_back(L'\0');
    PROCESS_INFORMATION info = {};
    DWORD flags = options_.console ? 0 : CREATE_NO_WINDOW;
    BOOL started = FALSE;
    // Up to five tries, 300 ms apart, but only while the error is ERROR_INTERNAL_ERROR. Any other
    // error ends the tries at once.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(300);
        started = options_.token ? CreateProcessAsUserW(options_.token, nullptr, command.data(), nullptr, nullptr, TRUE, flags,
                                                        nullptr, nullptr, &startup, &info)
                                 : CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                                  &startup, &info);
        result_.startError = started ? 0 : GetLastError();
        if (!started && result_.startError != ERROR_INTERNAL_ERROR)
            break;
    }
    // This process's write ends are closed whether or not the start worked, so the pipes close
    // once the child and whatever inherited them are done.
    CloseHandle(outWrite);
    if (errWrite)
        CloseHandle(errWrite);
    if (!started) {
        Close();
        return false;
    }
    // elapsedMs counts from this tick.
    startTick_ = GetTickCount();
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    result_.started = true;
    return true;
}

void ChildProcess::ReadPipes()
{
    ReadAvailable(outRead_, result_.out);
    if (errRead_)
        ReadAvailable(errRead_, result_.err);
}

ChildResult ChildProcess::Finish(DWORD timeoutMs)
{
    // After a failed start there is nothing to wait for; the result carries started false and the
    // start error.
    if (!process_)
        return result_;
    DWORD begun = GetTickCount();
    for (;;) {
        if (options_.whileRunning)
            options_.whileRunning(processId_);
        ReadPipes();
        // Waiting at most pollMs keeps the pipes drained while the program runs.
        if (WaitForSingleObject(process_, options_.pollMs) == WAIT_OBJECT_0)
            break;
        // The unsigned subtraction stays correct across a GetTickCount wrap. After the kill, the
        // loop goes on until the process has ended, and its exit code then reads 0xDEAD.
        if (!result_.endedByTimeLimit && GetTickCount() - begun > timeoutMs) {
            TerminateProcess(process_, 0xDEAD);
            result_.endedByTimeLimit = true;
            (errRead_ ? result_.err : result_.out) += "\n(ended by the test: time is up)\n";
        }
    }
    result_.elapsedMs = GetTickCount() - startTick_;
    // One more read after the end picks up what the program wrote last.
    ReadPipes();
    DWORD ended = GetTickCount();
    // Runs only when closeWaitMs is set: it reads every 20 ms until both pipes report closed.
    // Without a separate error pipe, only standard output counts.
    while (options_.closeWaitMs > 0 && !result_.outputClosed && GetTickCount() - ended < options_.closeWaitMs) {
        bool outOpen = ReadAvailable(outRead_, result_.out);
        bool errOpen = errRead_ && ReadAvailable(errRead_, result_.err);
        result_.outputClosed = !outOpen && !errOpen;
        if (!result_.outputClosed)
            Sleep(20);
    }
    GetExitCodeProcess(process_, &result_.exitCode);
    Close();
    return result_;
}

ChildResult RunChild(const std::wstring& commandLine, DWORD timeoutMs, const ChildOptions& options)
{
    ChildProcess child;
    child.Start(commandLine, options);  // a failed start is in the result
    return child.Finish(timeoutMs);
}

DWORD RunTool(const std::wstring& commandLine, std::string* output, DWORD timeoutMs)
{
    // Uses the default options, so standard error shares the output pipe and both land in *output.
    ChildResult run = RunChild(commandLine, timeoutMs);
    if (!run.started) {
        output->append("(the program could not be started: error " + std::to_string(run.startError) + ")\n");
        return 0xFFFFFFFF;
    }
    output->append(run.out);
    return run.exitCode;
}
