/*
 * Opens services and waits for them to reach the stopped or running state under a ServiceWaitRule.
 * The rule picks the status call, whether each turn reads before or after its sleep, how the sleep
 * is sized, and how a TickBudget is timed and renewed. StopServiceAndWait and StartServiceAndWait
 * send the request and hand over to WaitForServiceState. That loop runs ReadAndSleep and WaitOver
 * until the state comes, the budget runs out, the status cannot be read, or the service leaves its
 * pending state. StartServiceAskingAgain repeats a start for refusals that pass.
 */
#include "base/services.h"

namespace {

constexpr DWORD kWaitHintDivisor = 10;
constexpr DWORD kWaitHintMinimumMs = 1000;
constexpr DWORD kWaitHintMaximumMs = 10000;

// The state a service passes through on its way to `awaitedState`.
DWORD PendingStateBefore(DWORD awaitedState)
{
    // Any other awaited state, SERVICE_RUNNING among them, is taken to be reached through
    // SERVICE_START_PENDING.
    return awaitedState == SERVICE_STOPPED ? SERVICE_STOP_PENDING : SERVICE_START_PENDING;
}

// AsReported sleeps the whole hint, capped at kLongestWaitHintMs. Any other rule sleeps a tenth of
// the hint, kept between 1 and 10 seconds, and WindowsRuleWithinBudget cuts that to what the
// budget has left: a 30000 ms hint gives 3000 ms, or 1200 ms if only that much remains.
DWORD SleepAfterReading(DWORD waitHint, const ServiceWaitRule& rule, const TickBudget& budget)
{
    DWORD wait = CappedWaitHint(waitHint);
    if (rule.sleep != ServiceHintSleep::AsReported)
        wait = HintedWaitMs(waitHint);
    if (rule.sleep == ServiceHintSleep::WindowsRuleWithinBudget) {
        DWORD remaining = budget.RemainingMs();
        if (remaining < wait)
            wait = remaining;
    }
    return wait;
}

// The process record begins with the fields of the plain one.
void CopyPlainStatus(const SERVICE_STATUS& plain, SERVICE_STATUS_PROCESS& status)
{
    // Copied one by one; the fields only the process record has, such as the process id, keep
    // whatever status held before.
    status.dwServiceType = plain.dwServiceType;
    status.dwCurrentState = plain.dwCurrentState;
    status.dwControlsAccepted = plain.dwControlsAccepted;
    status.dwWin32ExitCode = plain.dwWin32ExitCode;
    status.dwServiceSpecificExitCode = plain.dwServiceSpecificExitCode;
    status.dwCheckPoint = plain.dwCheckPoint;
    status.dwWaitHint = plain.dwWaitHint;
}

bool BudgetOver(const TickBudget& budget, ServiceBudgetEnd end)
{
    return end == ServiceBudgetEnd::AtEnd ? budget.Ended() : budget.Exceeded();
}

// One turn of a wait: a reading and a sleep, in the rule's order. False when the reading fails
// (in the read-then-sleep order, nothing is slept then).
bool ReadAndSleep(SC_HANDLE service, const ServiceWaitRule& rule, const TickBudget& budget,
                  SERVICE_STATUS_PROCESS& status)
{
    bool read = true;
    if (rule.order == ServiceWaitOrder::ReadThenSleep)
        read = ReadServiceStatus(service, rule.statusCall, status);
    if (read) {
        // The sleep is sized from the hint at hand: the reading just taken in the read-then-sleep
        // order, the one before otherwise.
        Sleep(SleepAfterReading(status.dwWaitHint, rule, budget));
        if (rule.order == ServiceWaitOrder::SleepThenRead)
            read = ReadServiceStatus(service, rule.statusCall, status);
    }
    return read;
}

// Whether the wait is over with the status at hand, and why. The budget is looked at only
// after a turn, and, unless check-point progress renews it, only when the awaited state has not
// come: the clock is read exactly when the rule needs it.
bool WaitOver(const SERVICE_STATUS_PROCESS& status, DWORD awaitedState, const ServiceWaitRule& rule, bool afterTurn,
              TickBudget& budget, DWORD& checkPoint, ServiceWaitEnd& end)
{
    bool budgetOver = false;
    // Under HintSinceProgress each reading resets the budget's length to its capped hint, and a
    // rising check point restarts the clock. A service that keeps making progress within each hint
    // is waited for as long as it takes: check point 3 after 2 restarts the clock, while 3 again
    // is measured against the new hint.
    if (afterTurn && rule.budget == ServiceBudget::HintSinceProgress) {
        budget.budgetMs = CappedWaitHint(status.dwWaitHint);
        if (status.dwCheckPoint > checkPoint) {
            checkPoint = status.dwCheckPoint;
            budget.startTime = GetTickCount();
        } else {
            budgetOver = BudgetOver(budget, rule.end);
        }
    }
    bool over = true;
    // Reaching the state wins over an ended budget, and an ended budget wins over leaving the
    // pending state. The first judgement, before any turn, can end only by reaching the state or
    // by leaving the pending state.
    if (status.dwCurrentState == awaitedState)
        end = ServiceWaitEnd::Reached;
    else if (budgetOver ||
             (afterTurn && rule.budget != ServiceBudget::HintSinceProgress && BudgetOver(budget, rule.end)))
        end = ServiceWaitEnd::BudgetEnded;
    else if (rule.onlyWhilePending && status.dwCurrentState != PendingStateBefore(awaitedState))
        end = ServiceWaitEnd::LeftPending;
    else
        over = false;
    return over;
}

// A start refused for a reason that passes.
bool StartMayBeAskedAgain(DWORD error)
{
    return error == ERROR_SERVICE_REQUEST_TIMEOUT || error == ERROR_SERVICE_DATABASE_LOCKED ||
           error == ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
}

}  // namespace

bool OpenServiceWith(const wchar_t* name, DWORD managerAccess, DWORD serviceAccess, ScopedService& manager,
                     ScopedService& service)
{
    // Closed first, so that a false answer never leaves a handle from an earlier call in service.
    service.Close();
    *manager.receive() = OpenSCManagerW(nullptr, nullptr, managerAccess);
    // The service is opened only when the manager was; otherwise service stays invalid and false
    // is returned.
    if (manager.valid())
        *service.receive() = OpenServiceW(manager.get(), name, serviceAccess);
    return service.valid();
}

DWORD CappedWaitHint(DWORD waitHint)
{
    return waitHint < kLongestWaitHintMs ? waitHint : kLongestWaitHintMs;
}

// A tenth of the hint, kept between 1000 and 10000 ms: a hint of 5000 gives 1000, 30000 gives
// 3000, and 200000 gives 10000.
DWORD HintedWaitMs(DWORD waitHint)
{
    DWORD wait = waitHint / kWaitHintDivisor;
    if (wait < kWaitHintMinimumMs)
        wait = kWaitHintMinimumMs;
    if (wait > kWaitHintMaximumMs)
        wait = kWaitHintMaximumMs;
    return wait;
}

bool ReadServiceStatus(SC_HANDLE service, ServiceStatusCall call, SERVICE_STATUS_PROCESS& status)
{
    bool read = false;
    if (call == ServiceStatusCall::Plain) {
        SERVICE_STATUS plain = {};
        read = QueryServiceStatus(service, &plain) != FALSE;
        if (read)
            CopyPlainStatus(plain, status);
    } else {
        SERVICE_STATUS_PROCESS process = {};
        DWORD bytesNeeded = 0;
        read = QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&process),
                                    sizeof(process), &bytesNeeded) != FALSE;
        if (read)
            status = process;
    }
    return read;
}

ServiceWaitEnd WaitForServiceState(SC_HANDLE service, DWORD awaitedState, const ServiceWaitRule& rule,
                                   TickBudget& budget, SERVICE_STATUS_PROCESS& status)
{
    DWORD checkPoint = status.dwCheckPoint;
    // HintSinceProgress takes its first budget from the status given, the one that the request
    // answered with.
    if (rule.budget == ServiceBudget::HintSinceProgress)
        budget = TickBudget::StartingNow(CappedWaitHint(status.dwWaitHint));
    ServiceWaitEnd end = ServiceWaitEnd::Reached;
    // In the sleep-then-read order the status given is a reading, judged before any sleep.
    bool over = rule.order == ServiceWaitOrder::SleepThenRead &&
                WaitOver(status, awaitedState, rule, false, budget, checkPoint, end);
    // In the read-then-sleep order the given status is never judged: the first turn reads a new
    // one.
    while (!over) {
        if (!ReadAndSleep(service, rule, budget, status)) {
            // A failed reading ends the wait at once; status keeps the last good reading, since a
            // failed call does not write to it.
            end = ServiceWaitEnd::StatusLost;
            over = true;
        } else {
            over = WaitOver(status, awaitedState, rule, true, budget, checkPoint, end);
        }
    }
    return end;
}

ServiceWaitEnd StopServiceAndWait(SC_HANDLE service, const ServiceWaitRule& rule, TickBudget& budget,
                                  SERVICE_STATUS_PROCESS& status)
{
    ServiceWaitEnd end = ServiceWaitEnd::Refused;
    SERVICE_STATUS answered = {};
    if (ControlService(service, SERVICE_CONTROL_STOP, &answered)) {
        // The control's answer becomes the first status, which the sleep-then-read order judges
        // before it sleeps.
        CopyPlainStatus(answered, status);
        // FromRequest restarts the clock at the accepted stop and keeps the budget's length; other
        // budgets go on counting from where the caller started them.
        if (rule.budget == ServiceBudget::FromRequest)
            budget = TickBudget::StartingNow(budget.budgetMs);
        end = WaitForServiceState(service, SERVICE_STOPPED, rule, budget, status);
    }
    return end;
}

ServiceWaitEnd StartServiceAndWait(SC_HANDLE service, const ServiceWaitRule& rule, TickBudget& budget,
                                   SERVICE_STATUS_PROCESS& status)
{
    bool started = StartServiceW(service, 0, nullptr) != FALSE;
    // With alreadyRunningIsStarted, a service that was already running counts as started and is
    // waited for like a fresh start.
    if (!started && rule.alreadyRunningIsStarted)
        started = GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
    // Counted from the request, answered or not.
    if (rule.budget == ServiceBudget::FromRequest)
        budget = TickBudget::StartingNow(budget.budgetMs);
    ServiceWaitEnd end = ServiceWaitEnd::Refused;
    if (started) {
        // StartServiceW returns no status, so the sleep-then-read order reads one to judge first;
        // when that reading fails, the wait ends as StatusLost.
        if (rule.order == ServiceWaitOrder::SleepThenRead && !ReadServiceStatus(service, rule.statusCall, status))
            end = ServiceWaitEnd::StatusLost;
        else
            end = WaitForServiceState(service, SERVICE_RUNNING, rule, budget, status);
    }
    return end;
}

ServiceWaitEnd StartServiceAskingAgain(SC_HANDLE service, const ServiceWaitRule& rule, DWORD budgetMs,
                                       SERVICE_STATUS_PROCESS& status, DWORD& refusal)
{
    ServiceWaitEnd end = ServiceWaitEnd::Refused;
    bool askAgain = true;
    for (int attempt = 0; attempt < kServiceStartAttempts && askAgain; ++attempt) {
        if (attempt > 0)
            Sleep(kServiceStartAgainPauseMs);
        // Each attempt gets a fresh budget of budgetMs; status and refusal keep what the last
        // attempt left.
        TickBudget budget = TickBudget::StartingNow(budgetMs);
        SetLastError(ERROR_SUCCESS);
        end = StartServiceAndWait(service, rule, budget, status);
        // A refused request is StartServiceW's own failure: nothing has called since.
        refusal = end == ServiceWaitEnd::Refused ? GetLastError() : ERROR_SUCCESS;
        // Asked again: a start that ran but did not reach running (its refusal is ERROR_SUCCESS),
        // or one refused for a passing reason. ERROR_SERVICE_DATABASE_LOCKED is tried again after
        // kServiceStartAgainPauseMs, while ERROR_ACCESS_DENIED ends the loop.
        askAgain = end != ServiceWaitEnd::Reached && (refusal == ERROR_SUCCESS || StartMayBeAskedAgain(refusal));
        // Only a service seen stopped, or still stopping, is asked again: one that is starting
        // is left to finish.
        if (askAgain)
            askAgain = ReadServiceStatus(service, rule.statusCall, status) &&
                       (status.dwCurrentState == SERVICE_STOPPED || status.dwCurrentState == SERVICE_STOP_PENDING);
    }
    return end;
}
