// The wizard driver's probe: loaded into the driven program by the driver (a remote thread
// that calls LoadLibraryW), never shipped. On load it redirects the program's imports of
// Sleep and SleepEx to counting versions, watches the window thread's queue for progress
// reports, and serves the driver's questions (see probe_link.h).
#include "import_table.h"
#include "probe_link.h"

#include <cstring>
#include <cwchar>

namespace {

// g_shared is the view of the block the driver created. Attach sets it before it redirects any
// imports or installs the hook, and every counting, recording and answering function writes
// through it.
ProbeShared* g_shared = nullptr;
// The probe's own module, which is needed to install the message hook in the window thread.
HMODULE g_module = nullptr;
// g_ask and g_done are the driver's two auto-reset events, used for one question and its answer at
// a time.
HANDLE g_ask = nullptr;
HANDLE g_done = nullptr;

using SleepFunction = VOID(WINAPI*)(DWORD);
using SleepExFunction = DWORD(WINAPI*)(DWORD, BOOL);
// The real kernel32 entry points, looked up by name so that the counting versions can still reach
// them once the import slots point elsewhere.
SleepFunction g_realSleep = nullptr;
SleepExFunction g_realSleepEx = nullptr;
using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
MessageBoxFunction g_realMessageBox = nullptr;

// Raw performance-counter ticks. Starts and durations are both stored in these units.
LONGLONG Counter()
{
    LARGE_INTEGER now = {};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The call's return address as an offset into the program's executable, so that a reader with
// the link map can tell which part of the program waited; 0 outside the executable.
DWORD CallerRva(const void* returnAddress)
{
    // The end of the image is taken from the executable's own headers. For example, with base
    // 0x400000 and a return address of 0x401234, the result is 0x1234 if SizeOfImage exceeds that.
    const BYTE* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
    const BYTE* at = static_cast<const BYTE*>(returnAddress);
    DWORD rva = 0;
    if (base != nullptr && at > base) {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        if (static_cast<size_t>(at - base) < nt->OptionalHeader.SizeOfImage)
            rva = static_cast<DWORD>(at - base);
    }
    return rva;
}

// Each wait claims the next slot with an atomic increment, so concurrent threads never share a
// slot. Waits past kProbeMaxWaits (512) are not stored, but the count and both totals still
// include them, so waitCount can exceed the number of stored entries.
void CountWait(DWORD requestedMs, LONGLONG started, const void* returnAddress)
{
    LONGLONG elapsed = Counter() - started;
    LONG slot = InterlockedIncrement(&g_shared->waitCount) - 1;
    if (slot < kProbeMaxWaits) {
        g_shared->waits[slot].counter = started;
        g_shared->waits[slot].elapsedCounter = elapsed;
        g_shared->waits[slot].requestedMs = requestedMs;
        g_shared->waits[slot].threadId = GetCurrentThreadId();
        g_shared->waits[slot].callerRva = CallerRva(returnAddress);
    }
    InterlockedAdd64(&g_shared->waitRequestedMs, static_cast<LONGLONG>(requestedMs));
    InterlockedAdd64(&g_shared->waitElapsedCounter, elapsed);
}

// The entry is recorded after the real Sleep returns, so the elapsed time covers the whole wait.
VOID WINAPI CountingSleep(DWORD ms)
{
    LONGLONG started = Counter();
    g_realSleep(ms);
    CountWait(ms, started, __builtin_return_address(0));
}

DWORD WINAPI CountingSleepEx(DWORD ms, BOOL alertable)
{
    LONGLONG started = Counter();
    DWORD result = g_realSleepEx(ms, alertable);
    CountWait(ms, started, __builtin_return_address(0));
    return result;
}

int WINAPI RecordingMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    // Same slot scheme as the waits, with 64 stored styles. Calls past that are still counted and
    // still shown.
    LONG slot = InterlockedIncrement(&g_shared->boxCount) - 1;
    if (slot < 64)
        g_shared->boxStyles[slot] = style;
    return g_realMessageBox(owner, text, caption, style);
}

// Sleep and SleepEx to the counting versions, MessageBoxW to the recording one.
void RedirectSlot(const char*, const char* function, void** slot, void* context)
{
    // Called once for each import slot; context points at the LONG that counts the slots changed.
    // MessageBoxW is only redirected when its real address was found, so the recording version
    // always has something to call.
    void* replacement = nullptr;
    if (strcmp(function, "Sleep") == 0)
        replacement = reinterpret_cast<void*>(&CountingSleep);
    else if (strcmp(function, "SleepEx") == 0)
        replacement = reinterpret_cast<void*>(&CountingSleepEx);
    else if (strcmp(function, "MessageBoxW") == 0 && g_realMessageBox)
        replacement = reinterpret_cast<void*>(&RecordingMessageBox);
    if (replacement && WriteImportSlot(slot, replacement))
        ++*static_cast<LONG*>(context);
}

// Every import slot of the program's executable that names Sleep or SleepEx (and
// MessageBoxW), whichever library it comes from.
LONG RedirectWaits()
{
    // The count is stored in patchedSlots, where the driver can read it.
    LONG patched = 0;
    ForEachImportSlot(GetModuleHandleW(nullptr), &RedirectSlot, &patched);
    return patched;
}

// Runs on the watched thread for every message that thread takes. Peeks that leave the message
// queued are skipped, so each report is recorded once, when it is removed. Reports share the slot
// scheme of the waits, with 256 stored.
LRESULT CALLBACK WatchQueue(int code, WPARAM removal, LPARAM param)
{
    if (code == HC_ACTION && removal == PM_REMOVE) {
        const MSG* message = reinterpret_cast<const MSG*>(param);
        if (message->message == WM_UNINSTALL_PROGRESS) {
            LONG slot = InterlockedIncrement(&g_shared->reportCount) - 1;
            if (slot < kProbeMaxReports) {
                g_shared->reports[slot].counter = Counter();
                g_shared->reports[slot].wParam = message->wParam;
                g_shared->reports[slot].lParam = static_cast<INT64>(message->lParam);
            }
        }
    }
    // Passes the message on unchanged, so the program sees its queue as before.
    return CallNextHookEx(nullptr, code, removal, param);
}

// The answer starts at -1 with error 0, which is also what any question other than
// PROBE_ASK_CLOSE_ITEM gets back. If the window has no system menu or no SC_CLOSE item, the answer
// stays -1 and the error holds GetLastError.
void Answer()
{
    HWND window = reinterpret_cast<HWND>(g_shared->window);
    g_shared->answer = -1;
    g_shared->answerError = 0;
    if (g_shared->question == PROBE_ASK_CLOSE_ITEM) {
        HMENU menu = GetSystemMenu(window, FALSE);
        if (!menu) {
            g_shared->answerError = static_cast<LONG>(GetLastError());
            return;
        }
        UINT state = GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND);
        if (state == static_cast<UINT>(-1)) {
            g_shared->answerError = static_cast<LONG>(GetLastError());
            return;
        }
        g_shared->answer = static_cast<LONG>(state);
    }
}

// ready becomes 1 only once the hook on windowThread is in place, and that value is what the
// driver waits for. The thread then answers each "ask" signal and sets "done". It returns only if
// waiting fails.
DWORD WINAPI Serve(void*)
{
    // The hook lives as long as this thread, which never ends.
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, &WatchQueue, g_module, g_shared->windowThread);
    InterlockedExchange(&g_shared->ready, hook ? 1 : -1);
    for (;;) {
        if (WaitForSingleObject(g_ask, INFINITE) != WAIT_OBJECT_0)
            return 0;
        Answer();
        SetEvent(g_done);
    }
}

// The driver's objects are opened by names built from this process's id, so they must exist before
// the library loads; a missing one fails the load. The order matters: the mapping first, so that
// DllMain can report -1 through it; the real Sleep addresses before any slot is redirected; the
// serving thread last.
bool Attach()
{
    wchar_t name[128] = {};
    DWORD pid = GetCurrentProcessId();
    swprintf(name, 128, L"%ls%lu", PROBE_MAPPING_PREFIX, pid);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (!mapping)
        return false;
    g_shared = static_cast<ProbeShared*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ProbeShared)));
    if (!g_shared)
        return false;
    swprintf(name, 128, L"%ls%lu", PROBE_ASK_PREFIX, pid);
    g_ask = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
    swprintf(name, 128, L"%ls%lu", PROBE_DONE_PREFIX, pid);
    g_done = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!g_ask || !g_done || !kernel)
        return false;
    g_realSleep = reinterpret_cast<SleepFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "Sleep")));
    g_realSleepEx = reinterpret_cast<SleepExFunction>(reinterpret_cast<void*>(GetProcAddress(kernel, "SleepEx")));
    if (!g_realSleep || !g_realSleepEx)
        return false;
    HMODULE user = GetModuleHandleW(L"user32.dll");
    if (user)
        g_realMessageBox = reinterpret_cast<MessageBoxFunction>(reinterpret_cast<void*>(GetProcAddress(user, "MessageBoxW")));
    g_shared->patchedSlots = RedirectWaits();
    // The thread is only started here; the thread itself sets ready once it has run.
    HANDLE thread = CreateThread(nullptr, 0, &Serve, nullptr, 0, nullptr);
    if (!thread)
        return false;
    // Closing the handle leaves the thread running.
    CloseHandle(thread);
    return true;
}

}  // namespace

// Returning FALSE makes LoadLibraryW fail. Before that, ready is set to -1 when the block is
// mapped, so the driver stops waiting early. Thread attach and detach notifications are not
// needed.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
        if (!Attach()) {
            if (g_shared)
                InterlockedExchange(&g_shared->ready, -1);
            return FALSE;
        }
    }
    return TRUE;
}
