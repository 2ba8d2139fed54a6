// Where the program's libraries may come from. Both programs run elevated or as SYSTEM, and a
// copy of them may lie in a folder an ordinary user writes to (a download folder, a stick): a
// library loaded by its bare name must then never be taken from the program's folder, the
// working folder or PATH, where anyone could have put one of that name.
#pragma once

// Restricts every later load by bare name, the delay-loaded libraries' included (the delay-load
// helper asks LoadLibrary for the bare name), to the system folder, and takes the working
// folder out of the search. Called first thing in each program, before any library is loaded
// at run time. Writes one trace line saying whether it was done. False when Windows refused it.
bool RestrictLibrarySearchToSystemFolder();

// The trace lines it writes.
inline constexpr wchar_t kTraceLibrarySearchRestricted[] = L"Library search restricted to the system folder";
inline constexpr wchar_t kTraceLibrarySearchNotRestricted[] = L"Library search could not be restricted, error:";
