// Processes found or ended by the base name of their executable, over every process that the
// system lists. A process that cannot be read is passed over; none found is a normal answer.
#pragma once

#include <windows.h>

// The first process in the system's list whose executable's base name equals `name` without
// regard to letter case, leaving out `skippedId` (0 leaves out none but the idle process).
// False when there is none, or when the list cannot be read.
bool FindProcessByName(const wchar_t* name, DWORD skippedId, DWORD& processId);

// Ends the process (exit code 0), opened with `access`; false when it cannot be opened or ended.
bool EndProcessById(DWORD processId, DWORD access);
