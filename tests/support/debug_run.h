// Runs a program as its debugger: the test sees the program's exit code and every line it
// writes with OutputDebugStringW, as a debugger on Windows would.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DebugRunResult {
    bool started = false;
    bool finished = false;          // false: still running when the time was up (it was ended)
    DWORD exitCode = 0;
    DWORD elapsedMs = 0;            // from process creation to its exit
    std::vector<std::wstring> trace;
    std::vector<double> traceMs;    // when each trace line came, from process creation
    double exitMs = 0;              // when the exit came, from process creation
    // In the order they came: "breakpoint" (the loader's first, once the libraries the program
    // imports are loaded), "load <path>" for every library loaded, "trace <line>".
    std::vector<std::wstring> events;
};

// commandLine: the whole command line, program first (quoted when it has spaces).
// onStarted, when given, is called once the process has been created, with its ids, while the
// caller's thread keeps serving debug events in the background (see DebugRun below).
DebugRunResult RunUnderDebugger(const std::wstring& commandLine, DWORD timeoutMs = 30000);

// The same, in the background: Start() returns once the process exists; Wait() collects the
// result. The debug loop runs on a thread of its own (debug events go to the creating thread).
class DebugRun {
public:
    explicit DebugRun(const std::wstring& commandLine, DWORD timeoutMs = 30000);
    ~DebugRun();
    bool Start();                   // false when the process could not be created
    DWORD ProcessId() const { return processId_; }
    DebugRunResult Wait();          // blocks until the program ends or the time is up
    std::vector<std::wstring> TraceSoFar() const;

private:
    static DWORD WINAPI Loop(void* self);
    std::wstring commandLine_;
    DWORD timeoutMs_;
    HANDLE thread_ = nullptr;
    HANDLE started_ = nullptr;
    DWORD processId_ = 0;
    mutable CRITICAL_SECTION lock_;
    DebugRunResult result_;
};
