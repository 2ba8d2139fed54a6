/*
 * Runs one case at a time on the calling thread while a watcher thread polls every half second.
 * Three globals carry the case's name, bytes and start tick to the watcher and to the process-wide
 * exception and abort handlers, which print the name and keep the bytes. Run records the slowest
 * case, and the destructor stops the watcher before it clears the globals and removes the setup
 * file.
 */
#include "case_runner.h"

#include "platform_state.h"
#include "setup_file.h"
#include "trace_recorder.h"

#include <csignal>
#include <cstdio>

namespace {

// The case in progress, for the handlers below; written by the running thread only.
const std::string* volatile gCaseName = nullptr;
const std::string* volatile gCaseBytes = nullptr;
volatile DWORD gCaseStart = 0;

void ReportDeath(const char* how)
{
    const std::string* name = gCaseName;
    const std::string* bytes = gCaseBytes;
    fprintf(stderr, "\n*** %s while running the case \"%s\"; its bytes are in failed-case.xml\n", how,
            name ? name->c_str() : "(none)");
    fflush(stderr);
    if (bytes)
        KeepFailedCase(*bytes);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception)
{
    char how[64];
    snprintf(how, sizeof(how), "exception 0x%08lX", exception->ExceptionRecord->ExceptionCode);
    ReportDeath(how);
    // Returning EXCEPTION_CONTINUE_SEARCH lets the usual handling of the exception go on after the
    // report.
    return EXCEPTION_CONTINUE_SEARCH;
}

void OnAbort(int) { ReportDeath("abort"); }

}  // namespace

void KeepFailedCase(const std::string& bytes)
{
    WriteFileBytes(ExecutableFolder() + L"failed-case.xml", bytes.data(), bytes.size());
}

CaseRunner::CaseRunner(DWORD limitMs) : limitMs_(limitMs)
{
    SetUnhandledExceptionFilter(&OnUnhandledException);
    signal(SIGABRT, &OnAbort);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &CaseRunner::Watch, this, 0, nullptr);
}

CaseRunner::~CaseRunner()
{
    SetEvent(stop_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(stop_);
    gCaseName = nullptr;
    gCaseBytes = nullptr;
    RemoveSetupFile();
}

DWORD WINAPI CaseRunner::Watch(void* self)
{
    auto* runner = static_cast<CaseRunner*>(self);
    while (WaitForSingleObject(runner->stop_, 500) == WAIT_TIMEOUT) {
        DWORD start = gCaseStart;
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps; a case is
        // timed only while gCaseName is set.
        if (gCaseName && GetTickCount() - start > runner->limitMs_) {
            ReportDeath("time limit passed");
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
    return 0;
}

CaseOutcome CaseRunner::Run(const std::string& name, const std::string& bytes)
{
    CaseOutcome outcome;
    // The start tick is stored before the name, so the watcher, which tests the name first, does
    // not time a new case from the previous case's start.
    gCaseStart = GetTickCount();
    gCaseBytes = &bytes;
    gCaseName = &name;
    DWORD start = GetTickCount();
    outcome.written = WriteSetupFile(bytes);
    TraceRecorder trace;
    outcome.loaded = LoadSetupDescription();
    // The lines are taken before the queries run, so only what the load wrote is checked: nothing
    // after a good load, exactly the one failure line after a bad one.
    std::vector<std::wstring> lines = trace.Lines();
    outcome.oneTraceLineWhenFailed =
        outcome.loaded ? lines.empty() : lines == std::vector<std::wstring>{kTraceSetupLoadFailed};
    outcome.report = RunProgramQueries();
    if (outcome.loaded != IsSetupDescriptionLoaded())
        outcome.report.faults.push_back("the loader's answer and the document's state disagree");
    outcome.ms = GetTickCount() - start;
    gCaseName = nullptr;
    gCaseBytes = nullptr;
    // With >=, a later case of equal time replaces the earlier one as the slowest.
    if (outcome.ms >= slowestMs_) {
        slowestMs_ = outcome.ms;
        slowestName_ = name;
    }
    return outcome;
}
