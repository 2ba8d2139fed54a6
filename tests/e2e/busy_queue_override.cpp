// Linked into a test build of the console uninstaller (quiet-busy-queue.exe): the queue named
// by the environment variable VELLIX_TEST_BUSY_QUEUE holds one print job, as Windows would
// report it. Wine's spooler reports no jobs at all, so the program's own imports of GetPrinterW
// and EnumJobsW are replaced before its entry point runs; everything else is the real program.
#include "import_override.h"

#include <windows.h>

#include <winspool.h>

#include <cwchar>

namespace {

using GetPrinterFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD);
GetPrinterFunction g_getPrinter = nullptr;
wchar_t g_busyQueue[256] = {};

BOOL WINAPI GetPrinterWithJob(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    BOOL read = g_getPrinter(printer, level, buffer, size, needed);
    if (read && level == 2 && buffer != nullptr) {
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
        info->cJobs = info->pPrinterName != nullptr && wcscmp(info->pPrinterName, g_busyQueue) == 0 ? 1 : 0;
    }
    return read;
}

// As many jobs as asked for: the caller asks for the count that GetPrinterW reported.
BOOL WINAPI EnumJobsAsReported(HANDLE, DWORD, DWORD jobCount, DWORD, LPBYTE, DWORD size, LPDWORD needed,
                               LPDWORD returned)
{
    *returned = 0;
    *needed = jobCount * static_cast<DWORD>(sizeof(JOB_INFO_2W));
    if (size < *needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *returned = jobCount;
    return TRUE;
}

struct BusyQueue {
    BusyQueue()
    {
        DWORD length = GetEnvironmentVariableW(L"VELLIX_TEST_BUSY_QUEUE", g_busyQueue, 256);
        if (length == 0 || length >= 256)
            g_busyQueue[0] = L'\0';
        g_getPrinter = getPrinter.original<GetPrinterFunction>();
    }
    ImportOverride getPrinter{"winspool.drv", "GetPrinterW", reinterpret_cast<const void*>(&GetPrinterWithJob)};
    ImportOverride enumJobs{"winspool.drv", "EnumJobsW", reinterpret_cast<const void*>(&EnumJobsAsReported)};
};

BusyQueue g_overrides;

}  // namespace
