// Runs bad setup descriptions one by one through the loader and every query of the program,
// and watches each run: when the process dies of an exception or an abort (the stack protector
// and the checked accesses of this build end it so), or one case runs past its time, the case
// is named on stderr and its bytes are kept beside the executable as failed-case.xml.
#pragma once

#include "program_queries.h"

#include <windows.h>

#include <string>

struct CaseOutcome {
    bool written = false;
    bool loaded = false;
    bool oneTraceLineWhenFailed = false;  // a failed load wrote exactly its line, a good one none
    QueryRunReport report;
    DWORD ms = 0;
};

class CaseRunner {
public:
    // The limit ends a case that hangs (minutes); a large case on a slow, busy machine takes about
    // a minute.
    explicit CaseRunner(DWORD limitMs = 240000);
    ~CaseRunner();

    // Writes the bytes as SetupInfo.xml next to the executable, loads it and makes every query.
    CaseOutcome Run(const std::string& name, const std::string& bytes);

    DWORD SlowestMs() const { return slowestMs_; }
    const std::string& SlowestName() const { return slowestName_; }

private:
    static DWORD WINAPI Watch(void* self);
    HANDLE thread_ = nullptr;
    HANDLE stop_ = nullptr;
    DWORD limitMs_;
    DWORD slowestMs_ = 0;
    std::string slowestName_;
};

// Keeps the bytes of a case beside the executable (failed-case.xml), to be tried again by hand.
void KeepFailedCase(const std::string& bytes);
