// Processes found or ended by the base name of their executable, over every process that the
// system lists. A process that cannot be read is passed over; none found is a normal answer.
#pragma once

#include <windows.h>

#include <vector>

// Executable base names are read into buffers of this many characters.
constexpr size_t kProcessNameCapacity = 1024;

// One process of a listing, with the base name of its executable as read when it was listed.
struct ListedProcess {
    DWORD id;
    wchar_t name[kProcessNameCapacity];
};
using ProcessList = std::vector<ListedProcess>;

// The first process in the system's list whose executable's base name equals `name` without
// regard to letter case, leaving out `skippedId` (0 leaves out none but the idle process).
// False when there is none, or when the list cannot be read.
bool FindProcessByName(const wchar_t* name, DWORD skippedId, DWORD& processId);

// Every process in the system's list whose executable's base name can be read, in the list's
// order, leaving out `skippedId` and the idle process. Reading the names is the slow part (each
// process is opened and its modules read across processes): a caller that looks for several
// names lists once. False, with an empty list, when the list cannot be read.
bool ListProcesses(DWORD skippedId, ProcessList& processes);

// Ends the first process of `processes` whose name equals `name` without regard to letter case,
// opened with `access` (reading rights are added to confirm it, and the right to wait for it):
// only while that id still carries that name, since an id that was let go since the listing may
// be another program's by now. The ended process is waited for up to `endWaitMs`, so that the
// files it held are let go before the caller deletes them. A process ended is taken off the
// list, so that the next call for the same name finds the next one. False when none of the list
// has the name or it could not be ended.
bool EndListedProcessByName(ProcessList& processes, const wchar_t* name, DWORD access, DWORD endWaitMs);

// Enables the privilege `name` in this process's token (SE_DEBUG_NAME: the processes of other
// users and sessions can then be opened); `previous` keeps what was changed, for
// RestoreTokenPrivilege. False when the token does not hold it or it cannot be enabled.
bool EnableTokenPrivilege(const wchar_t* name, TOKEN_PRIVILEGES& previous);

// Puts back what EnableTokenPrivilege changed: nothing when the privilege was enabled already.
void RestoreTokenPrivilege(const TOKEN_PRIVILEGES& previous);
