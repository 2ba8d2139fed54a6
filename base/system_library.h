// A library of the system directory loaded for one step and released after it, for a library
// that only that step needs: the program does not carry it before or after.
#pragma once

#include <windows.h>

// Loads `fileName` from the system directory by its full path (a library of that name beside
// the program, or elsewhere on the search path, is never the one loaded); null when it cannot
// be loaded. The caller releases it with FreeLibrary (ScopedModule).
HMODULE LoadSystemLibrary(const wchar_t* fileName);
