// One removal at a time across sessions: the wizard in a user's session and the console program
// run as SYSTEM in session 0 (or two engine runs) must never stop and start the spooler, or
// delete the same files, at once. The guard is taken by both programs before anything is
// removed and held until the process ends; the wizard's own single-instance mutex stays beside
// it for its second start.
//
// Two guards, both where no ordinary user can make or hold an object first:
// - a mutex in a private namespace whose boundary holds the Administrators group and whose
//   access list admits Administrators and SYSTEM only (a plain or Global\ name can be made
//   first by any user, after which every run would be refused);
// - a lock file in the Windows folder (where only administrators create files), made with the
//   same access list, open without sharing and deleted when its last handle closes, for a
//   Windows that has no private namespaces (Wine has none).
// A guard that another run holds refuses the run. A guard that cannot be made at all (the calls
// are missing, or an object of an administrator's making stands in its place) is passed over
// with a trace line, as long as the other one was taken; a run with neither is refused. Every
// attempt is bounded: a guard that is being let go (a namespace or lock file of a run that is
// ending) is asked again a few times, never waited for without end.
#pragma once

#include <windows.h>

// Where the guards live. The programs use DefaultRemovalGuardPlaces(); tests give places of
// their own.
struct RemovalGuardPlaces {
    wchar_t boundaryName[64];
    wchar_t namespaceAlias[64];
    wchar_t mutexName[128];     // the alias, a backslash and the mutex's own name
    wchar_t lockFilePath[MAX_PATH];
};

// The programs' places: the lock file in the Windows folder (empty when that cannot be read).
RemovalGuardPlaces DefaultRemovalGuardPlaces();

// What was taken; released by ReleaseRemovalGuard (or by the process's end).
struct RemovalGuard {
    HANDLE boundary = nullptr;
    HANDLE privateNamespace = nullptr;
    HANDLE mutex = nullptr;
    HANDLE lockFile = INVALID_HANDLE_VALUE;
};

enum class RemovalGuardResult {
    kTaken,       // this process may remove
    kHeld,        // another removal runs
    kUnavailable  // neither guard could be made: refused all the same
};

RemovalGuardResult AcquireRemovalGuard(const RemovalGuardPlaces& places, RemovalGuard& guard);
void ReleaseRemovalGuard(RemovalGuard& guard);

// Trace lines.
inline constexpr wchar_t kTraceGuardNamespaceUnavailable[] =
    L"Removal guard: no private namespace could be made or opened, error:";
inline constexpr wchar_t kTraceGuardLockFileUnavailable[] = L"Removal guard: the lock file could not be made, error:";
inline constexpr wchar_t kTraceGuardHeld[] = L"Removal guard: another removal runs";
inline constexpr wchar_t kTraceGuardUnavailable[] = L"Removal guard: none could be taken; the removal is refused";
