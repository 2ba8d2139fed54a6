#include "base/library_search.h"

#include "base/trace.h"

#include <windows.h>

namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

}  // namespace

bool RestrictLibrarySearchToSystemFolder()
{
    // The default for every load that names no folder of its own: the system folder only. A
    // library given by its full path (the suite's own) is loaded from there, and its imports
    // from the system folder. Windows 7 has the call only with its update KB2533623: it is
    // looked up in kernel32 (already loaded with every process), so that the program still
    // starts without it.
    bool restricted = false;
    DWORD error = ERROR_PROC_NOT_FOUND;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void*>(
                                   GetProcAddress(kernel, "SetDefaultDllDirectories")))
                             : nullptr;
    if (setDefault) {
        restricted = setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
        error = restricted ? ERROR_SUCCESS : GetLastError();
    }
    // The working folder out of the older search order too (the only restriction left when the
    // call above is missing).
    if (!SetDllDirectoryW(L"") && restricted) {
        restricted = false;
        error = GetLastError();
    }
    if (restricted) {
        Trace(kTraceLibrarySearchRestricted);
    } else {
        Trace(kTraceLibrarySearchNotRestricted);
        TraceFormat(L"%lu", error);
    }
    return restricted;
}
