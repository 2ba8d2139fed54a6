// Services: opened with the caller's rights, asked to stop or start, and waited for. Every wait
// on a service keeps two rules: a time budget counted on the tick clock, and Windows' rule for
// how long to wait after a status reading. The callers' waits differ in which status call they
// make, whether they read before or after each sleep, how a sleep follows from the wait hint,
// where the budget counts from and whether its last millisecond still counts; each caller
// states its own in a ServiceWaitRule, and the loop that keeps it is written once, here.
// Which services are stopped or started, in which order, and how long a budget is stay with
// the callers.
#pragma once

#include <windows.h>

#include "base/handle_guards.h"

// Opens the service control manager with `managerAccess`, then the service with
// `serviceAccess`; false when either cannot be opened (a missing service is such a case).
// The service is released before the manager when both leave scope in that order.
bool OpenServiceWith(const wchar_t* name, DWORD managerAccess, DWORD serviceAccess, ScopedService& manager,
                     ScopedService& service);

// A time budget counted from when the request was made, across the tick count's wrap.
struct TickBudget {
    DWORD startTime;
    DWORD budgetMs;

    static TickBudget StartingNow(DWORD budgetMs) { return {GetTickCount(), budgetMs}; }
    DWORD ElapsedMs() const { return GetTickCount() - startTime; }
    // All of it used: the wait that would follow has nothing left.
    bool Ended() const { return ElapsedMs() >= budgetMs; }
    // More than all of it used: the wait just made went past its end.
    bool Exceeded() const { return ElapsedMs() > budgetMs; }
    DWORD RemainingMs() const
    {
        DWORD elapsed = ElapsedMs();
        return elapsed >= budgetMs ? 0 : budgetMs - elapsed;
    }
};

// A wait hint counts for at most this long, in a sleep as reported and as the time a wait
// gives a service to make progress: a hint beyond it (0xFFFFFFFF, "no end at all") from a
// service that makes no progress ends the wait here instead of never; a run where no one can
// see it (the console program in session 0) must not be held for ever. Longer than any wait
// hint a working service reports.
constexpr DWORD kLongestWaitHintMs = 300000;

// A wait hint as a wait counts it: as reported, at most kLongestWaitHintMs.
DWORD CappedWaitHint(DWORD waitHint);

// The wait after a status reading by Windows' rule for wait hints: a tenth of the hint, at
// least 1 s and at most 10 s. A hint of 0xFFFFFFFF, or of 0, then neither sleeps for ever nor
// spins.
DWORD HintedWaitMs(DWORD waitHint);

// The status call a wait makes: QueryServiceStatus, or QueryServiceStatusEx for the process
// record (which also brings the process id).
enum class ServiceStatusCall { Plain, Process };

// Reads the status with `call`; on failure `status` keeps what it held.
bool ReadServiceStatus(SC_HANDLE service, ServiceStatusCall call, SERVICE_STATUS_PROCESS& status);

// Whether each turn of a wait reads the status and then sleeps on its hint, or sleeps on the
// hint it has and then reads. In the second order the wait judges the status it is given
// before its first sleep.
enum class ServiceWaitOrder { ReadThenSleep, SleepThenRead };

// How long a sleep lasts after a reading with a given wait hint.
enum class ServiceHintSleep {
    AsReported,             // the hint itself, 0 included (CappedWaitHint)
    WindowsRule,            // HintedWaitMs
    WindowsRuleWithinBudget // HintedWaitMs, cut at what is left of the budget
};

// What the budget of a wait is, and from when it counts.
enum class ServiceBudget {
    Given,             // the caller's budget as it stands, shared by every wait it is given to
    FromRequest,       // the caller's length, counted from the stop or start request
    HintSinceProgress  // the latest wait hint (CappedWaitHint), counted from the first reading
                       // and again from every reading whose check point has grown
};

// When the budget is over: with its last millisecond used (>=), or only past it (>).
enum class ServiceBudgetEnd { AtEnd, PastEnd };

struct ServiceWaitRule {
    ServiceStatusCall statusCall;
    ServiceWaitOrder order;
    ServiceHintSleep sleep;
    ServiceBudget budget;
    ServiceBudgetEnd end;
    // Only the pending state on the way to the awaited one keeps the wait going (stop pending
    // on the way to stopped, start pending on the way to running); otherwise every state but
    // the awaited one does.
    bool onlyWhilePending;
    // A start refused with ERROR_SERVICE_ALREADY_RUNNING counts as made.
    bool alreadyRunningIsStarted;
};

enum class ServiceWaitEnd {
    Reached,     // the service reports the awaited state
    Refused,     // the stop or start request failed
    LeftPending, // it reports another state than the pending one (onlyWhilePending)
    StatusLost,  // a status reading failed
    BudgetEnded  // the budget is over first
};

// Waits on the service until it reports `awaitedState` (SERVICE_STOPPED or SERVICE_RUNNING),
// by `rule`. `status` holds the latest reading throughout and at the end.
ServiceWaitEnd WaitForServiceState(SC_HANDLE service, DWORD awaitedState, const ServiceWaitRule& rule,
                                   TickBudget& budget, SERVICE_STATUS_PROCESS& status);

// Sends the stop control; the status the service answers with lands in `status`, and the wait
// until it reports stopped follows by `rule`.
ServiceWaitEnd StopServiceAndWait(SC_HANDLE service, const ServiceWaitRule& rule, TickBudget& budget,
                                  SERVICE_STATUS_PROCESS& status);

// Starts the service without arguments and waits by `rule` until it reports running; in the
// sleep-then-read order the status is read first.
ServiceWaitEnd StartServiceAndWait(SC_HANDLE service, const ServiceWaitRule& rule, TickBudget& budget,
                                   SERVICE_STATUS_PROCESS& status);

// How often a start is asked for when it fails for a passing reason, and the pause between:
// once more only, since each refusal by time may have cost the service manager's own wait (30 s on
// Windows) on the progress page.
constexpr int kServiceStartAttempts = 2;
constexpr DWORD kServiceStartAgainPauseMs = 1000;

// Starts the service and waits by `rule` until it runs, each attempt with a budget of
// `budgetMs` counted as the rule says. A service that is still stopped after an attempt is
// asked again, kServiceStartAttempts in all, when the request failed for a passing reason
// (the service did not answer the service manager in time, the database was locked, the service
// was still stopping) or was made and the service stopped again: a run that ends with a service
// stopped leaves the machine without it until someone starts it. A service that is disabled or
// refuses for another reason is not asked again. `refusal` is the last request's error
// (ERROR_SUCCESS when it was made); `status` the latest reading.
ServiceWaitEnd StartServiceAskingAgain(SC_HANDLE service, const ServiceWaitRule& rule, DWORD budgetMs,
                                       SERVICE_STATUS_PROCESS& status, DWORD& refusal);
