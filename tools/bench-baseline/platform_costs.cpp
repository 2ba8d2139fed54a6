// bench-platform-costs.exe PICTURE-LIBRARY
//
// Measures, in the process's working set, what the platform itself charges for things the
// wizard must do and the listing yardstick does not, each as the growth of the working set
// across that one thing (KB, one line each):
//
//   platform thread KB                 one more thread, idle (the wizard's one worker)
//   platform first-page-bitmaps KB     the screen bitmaps that the first page makes from the
//                                      picture library (its background, 153, and the four
//                                      button states, 149 to 152, for each of its three buttons)
//   platform run-bitmaps KB            the screen bitmap of the progress page's background (147)
//   platform spooler-provider KB       opening and closing one local queue after listing them
//
// and the time (ms, the median of five) of two platform calls that the uninstall must make and
// that Wine makes slow, so that the bench can tell the program's own work from theirs:
//
//   platform process-listing-ms MS     every process's name read by the uninstall's own
//                                      listing (ListProcesses: EnumProcesses, then each process
//                                      opened, its first module and that module's base name)
//   platform process-start-ms MS       rundll32.exe started and waited for (as the printer-UI
//                                      command is, for a queue on a WSD port), no arguments
//
// On Windows a screen (device-dependent) bitmap lives in the kernel's memory, not in the
// program's working set, and the spooler's provider runs in the spooler service; Wine keeps
// both inside the program. A thread costs its touched stack on Windows; the figure shows what
// it costs here. The resource pages of the pictures are read before the bitmaps are made, so
// that they, which count on every platform, stay out of the bitmap figures.
#include "base/processes.h"

#include <windows.h>
#include <psapi.h>
#include <winspool.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

bool g_failed = false;

// Says what could not be measured; the program then ends with exit code 1.
void Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::fputs("bench-platform-costs: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
    g_failed = true;
}

// The ids the pages load their pictures by.
constexpr WORD kConfirmBackground = 153;
constexpr WORD kProgressBackground = 147;
constexpr WORD kButtonStates[] = {149, 150, 151, 152};
constexpr int kFirstPageButtons = 3;

SIZE_T WorkingSetKb()
{
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return counters.WorkingSetSize / 1024;
}

void Report(const char* what, SIZE_T before, SIZE_T after)
{
    std::printf("platform %s %ld\n", what, static_cast<long>(after) - static_cast<long>(before));
}

// Reads every byte of a bitmap resource, so that its pages are in the working set.
unsigned TouchBitmapResource(HMODULE library, WORD id)
{
    unsigned sum = 0;
    HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2));  // RT_BITMAP
    HGLOBAL loaded = found ? LoadResource(library, found) : nullptr;
    const volatile BYTE* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    DWORD size = found ? SizeofResource(library, found) : 0;
    for (DWORD i = 0; bytes != nullptr && i < size; ++i)
        sum += bytes[i];
    return sum;
}

DWORD WINAPI IdleThread(LPVOID event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

void MeasureThread()
{
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (release == nullptr) {
        Fail("no event for the thread (error %lu)\n", GetLastError());
        return;
    }
    SIZE_T before = WorkingSetKb();
    HANDLE thread = CreateThread(nullptr, 0, IdleThread, release, 0, nullptr);
    Sleep(200);
    if (thread == nullptr)
        Fail("no thread (error %lu)\n", GetLastError());
    else
        Report("thread", before, WorkingSetKb());
    SetEvent(release);
    if (thread != nullptr) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(release);
}

void MeasureBitmaps(const wchar_t* pictureLibrary)
{
    HMODULE library = LoadLibraryW(pictureLibrary);
    if (library == nullptr) {
        Fail("cannot load the picture library (error %lu)\n", GetLastError());
        return;
    }
    unsigned sum = TouchBitmapResource(library, kConfirmBackground) + TouchBitmapResource(library, kProgressBackground);
    for (WORD id : kButtonStates)
        sum += TouchBitmapResource(library, id);

    // The display driver is loaded by the first bitmap made for the screen; not counted.
    HDC screen = GetDC(nullptr);
    HBITMAP warmUp = screen ? CreateCompatibleBitmap(screen, 8, 8) : nullptr;
    if (warmUp)
        DeleteObject(warmUp);
    if (screen)
        ReleaseDC(nullptr, screen);

    HBITMAP bitmaps[2 + kFirstPageButtons * 4] = {};
    int made = 0;
    SIZE_T before = WorkingSetKb();
    bitmaps[made++] = LoadBitmapW(library, MAKEINTRESOURCEW(kConfirmBackground));
    for (int button = 0; button < kFirstPageButtons; ++button) {
        for (WORD id : kButtonStates)
            bitmaps[made++] = LoadBitmapW(library, MAKEINTRESOURCEW(id));
    }
    GdiFlush();
    SIZE_T firstPage = WorkingSetKb();
    Report("first-page-bitmaps", before, firstPage);
    bitmaps[made++] = LoadBitmapW(library, MAKEINTRESOURCEW(kProgressBackground));
    GdiFlush();
    Report("run-bitmaps", firstPage, WorkingSetKb());

    for (int i = 0; i < made; ++i) {
        if (bitmaps[i] == nullptr)
            Fail("a bitmap could not be made (%d)\n", i);
        else
            DeleteObject(bitmaps[i]);
    }
    FreeLibrary(library);
    if (sum == 0)
        Fail("the pictures are empty\n");
}

void MeasureSpoolerProvider()
{
    DWORD needed = 0;
    DWORD returned = 0;
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) {
        Fail("no local queue to open\n");
        return;
    }
    BYTE* buffer = static_cast<BYTE*>(std::malloc(needed));
    if (buffer != nullptr && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer, needed, &needed, &returned) &&
        returned > 0) {
        const PRINTER_INFO_2W* queues = reinterpret_cast<const PRINTER_INFO_2W*>(buffer);
        SIZE_T before = WorkingSetKb();
        HANDLE printer = nullptr;
        if (OpenPrinterW(queues[0].pPrinterName, &printer, nullptr)) {
            ClosePrinter(printer);
            Report("spooler-provider", before, WorkingSetKb());
        } else {
            Fail("the first queue could not be opened (error %lu)\n", GetLastError());
        }
    }
    std::free(buffer);
}

double NowMs()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

bool StartAndWait(wchar_t* commandLine)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return false;
    WaitForSingleObject(started.hProcess, 30000);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

void ReportMedianMs(const char* what, double (&times)[5])
{
    std::sort(times, times + 5);
    std::printf("platform %s %.1f\n", what, times[2]);
}

void MeasureSlowCalls()
{
    double times[5] = {};
    ProcessList running;
    for (double& time : times) {
        running.clear();
        double start = NowMs();
        ListProcesses(0, running);
        time = NowMs() - start;
    }
    if (running.empty())
        Fail("no process name could be read\n");
    ReportMedianMs("process-listing-ms", times);

    wchar_t program[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(program, MAX_PATH);
    if (length == 0 || length + 14 >= MAX_PATH) {
        Fail("no system folder\n");
        return;
    }
    for (double& time : times) {
        wchar_t commandLine[MAX_PATH + 2] = {};
        swprintf(commandLine, MAX_PATH + 2, L"\"%ls\\rundll32.exe\"", program);
        double start = NowMs();
        if (!StartAndWait(commandLine)) {
            Fail("rundll32.exe could not be started (error %lu)\n", GetLastError());
            return;
        }
        time = NowMs() - start;
    }
    ReportMedianMs("process-start-ms", times);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-platform-costs PICTURE-LIBRARY\n");
        return 2;
    }
    MeasureThread();
    MeasureBitmaps(argv[1]);
    MeasureSpoolerProvider();
    MeasureSlowCalls();
    return g_failed ? 1 : 0;
}
