// A child program run with its standard output and standard error on pipes, as the tests and
// the tools run the suite's programs and tools: no console window, the output read while it
// runs (a full pipe would stop the program), a time limit that ends a program that hangs.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

struct ChildOptions {
    // Standard error on a pipe of its own (ChildResult::err); otherwise with standard output.
    bool separateErrors = false;
    // False: started without a console window (CREATE_NO_WINDOW), as a deployment engine does.
    bool console = false;
    // How often the pipes are read and whileRunning is called while the program runs.
    DWORD pollMs = 20;
    // Called with the program's process id at every poll while it runs.
    std::function<void(DWORD processId)> whileRunning;
    // After the program has ended: how long to wait for its pipes to close (0: read what is
    // in them and go on; something it started may hold them open).
    DWORD closeWaitMs = 0;
    // Started as the user of this token (CreateProcessAsUserW) instead of as this process's.
    HANDLE token = nullptr;
};

struct ChildResult {
    bool started = false;
    DWORD startError = 0;            // why the start failed
    DWORD exitCode = 0xFFFFFFFF;
    DWORD elapsedMs = 0;             // from the start to the end seen
    bool endedByTimeLimit = false;
    bool outputClosed = false;       // both pipes closed within closeWaitMs of the end
    std::string out;                 // standard output (and standard error unless separate)
    std::string err;
};

// A program started now and collected later: for a program that runs beside the test's own
// work (Finish() reads its output to the end).
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // commandLine: the whole command line, program first (quoted when it has spaces). Wine
    // now and then refuses a start while another program of the prefix starts or ends (error
    // 1359): such a start is asked again after a pause, a few times. False when it failed.
    bool Start(const std::wstring& commandLine, const ChildOptions& options = ChildOptions());
    DWORD ProcessId() const { return processId_; }
    // Reads the output until the program ends; a program still running after timeoutMs (from
    // this call) is ended and a line saying so is added to its output.
    ChildResult Finish(DWORD timeoutMs);

private:
    void ReadPipes();
    void Close();
    ChildOptions options_;
    ChildResult result_;
    HANDLE process_ = nullptr;
    HANDLE outRead_ = nullptr;
    HANDLE errRead_ = nullptr;
    DWORD processId_ = 0;
    DWORD startTick_ = 0;
};

// Runs a program to its end (or the time limit): Start and Finish.
ChildResult RunChild(const std::wstring& commandLine, DWORD timeoutMs, const ChildOptions& options = ChildOptions());

// A program of the tools run to its end, both outputs into *output (a failed start says its
// error there); its exit code, 0xFFFFFFFF when it did not start.
DWORD RunTool(const std::wstring& commandLine, std::string* output, DWORD timeoutMs = 120000);
