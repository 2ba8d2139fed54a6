// Services: opened with the caller's rights, and the two rules every wait on a service keeps:
// a time budget counted on the tick clock from the caller's request, and Windows' rule for how
// long to wait after a status reading. Which states are waited for, in which order, and how
// long a budget is stay with the callers.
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

// The wait after a status reading by Windows' rule for wait hints: a tenth of the hint, at
// least 1 s and at most 10 s. A hint of 0xFFFFFFFF, or of 0, then neither sleeps for ever nor
// spins.
DWORD HintedWaitMs(DWORD waitHint);
