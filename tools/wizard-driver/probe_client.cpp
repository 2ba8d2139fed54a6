/*
 * Sets up the driver's side of the probe for one driven process. It creates the named shared block
 * and the "ask" and "done" events for the process id, then writes the path of wizard-probe.dll
 * into that process and starts a remote thread at LoadLibraryW to load it. The probe opens the
 * same objects by name and reports through ready, which Attach polls. CloseItemState then passes
 * one question through the block and the two events. The destructor releases only this side's view
 * and handles.
 */
#include "probe_client.h"

#include "driver.h"

#include "base/bounded_text.h"

#include <psapi.h>

#include <cwchar>

namespace {

// LoadLibraryW as the other process sees it: the same offset from its own kernel32.
void* RemoteLoadLibrary(HANDLE process)
{
    // Assumes kernel32 is laid out the same way in both processes, so LoadLibraryW has the same
    // offset from the module base in each; only the base may differ.
    HMODULE ours = GetModuleHandleW(L"kernel32.dll");
    if (!ours)
        return nullptr;
    auto* local = reinterpret_cast<BYTE*>(GetProcAddress(ours, "LoadLibraryW"));
    if (!local)
        return nullptr;
    HMODULE modules[512] = {};
    DWORD needed = 0;
    // At most 512 handles are read. needed may report more than that, so count is clamped before
    // the loop.
    if (!EnumProcessModulesEx(process, modules, sizeof(modules), &needed, LIST_MODULES_ALL))
        return nullptr;
    DWORD count = needed / sizeof(HMODULE);
    if (count > 512)
        count = 512;
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[MAX_PATH] = {};
        if (GetModuleBaseNameW(process, modules[i], name, MAX_PATH) && _wcsicmp(name, L"kernel32.dll") == 0)
            return reinterpret_cast<BYTE*>(modules[i]) + (local - reinterpret_cast<BYTE*>(ours));
    }
    return nullptr;
}

}  // namespace

ProbeClient::~ProbeClient()
{
    if (shared_)
        UnmapViewOfFile(shared_);
    if (mapping_)
        CloseHandle(mapping_);
    if (ask_)
        CloseHandle(ask_);
    if (done_)
        CloseHandle(done_);
}

bool ProbeClient::Attach(HANDLE process, DWORD processId, DWORD windowThread)
{
    // A second call only reports whether the first one succeeded; it does not load the probe
    // again.
    if (shared_)
        return Attached();
    wchar_t name[128] = {};
    swprintf(name, 128, L"%ls%lu", PROBE_MAPPING_PREFIX, processId);
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ProbeShared), name);
    if (!mapping_) {
        Say(L"probe: no shared memory (error %lu)", GetLastError());
        return false;
    }
    shared_ = static_cast<ProbeShared*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ProbeShared)));
    swprintf(name, 128, L"%ls%lu", PROBE_ASK_PREFIX, processId);
    ask_ = CreateEventW(nullptr, FALSE, FALSE, name);
    swprintf(name, 128, L"%ls%lu", PROBE_DONE_PREFIX, processId);
    done_ = CreateEventW(nullptr, FALSE, FALSE, name);
    if (!shared_ || !ask_ || !done_) {
        Say(L"probe: no shared memory or events (error %lu)", GetLastError());
        return false;
    }
    // Cleared before the load, so ready starts at 0 ("still starting") and every counter starts at
    // zero. windowThread must be in place before the probe's thread reads it.
    ZeroMemory(shared_, sizeof(ProbeShared));
    shared_->windowThread = windowThread;

    wchar_t path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        Say(L"probe: own path unknown");
        return false;
    }
    // The driver's own path is cut to its folder and the library name appended. The call fails if
    // the path does not fit or no file exists there.
    KeepFolderPart(path);
    if (!AppendText(path, L"wizard-probe.dll") || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        Say(L"probe: wizard-probe.dll not found beside the driver");
        return false;
    }
    void* loadLibrary = RemoteLoadLibrary(process);
    if (!loadLibrary) {
        Say(L"probe: kernel32 of the program not found (error %lu)", GetLastError());
        return false;
    }
    SIZE_T bytes = (wcslen(path) + 1) * sizeof(wchar_t);
    void* remotePath = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    SIZE_T written = 0;
    if (!remotePath || !WriteProcessMemory(process, remotePath, path, bytes, &written) || written != bytes) {
        Say(L"probe: cannot write into the program (error %lu)", GetLastError());
        if (remotePath)
            VirtualFreeEx(process, remotePath, 0, MEM_RELEASE);
        return false;
    }
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(loadLibrary),
                                       remotePath, 0, nullptr);
    if (!thread) {
        Say(L"probe: no thread in the program (error %lu)", GetLastError());
        VirtualFreeEx(process, remotePath, 0, MEM_RELEASE);
        return false;
    }
    // Waits up to 10 s for LoadLibraryW to return. The path buffer is freed afterwards even when
    // the wait ran out.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    VirtualFreeEx(process, remotePath, 0, MEM_RELEASE);
    // Then waits up to 500 × 10 ms, about 5 s, for the probe to leave 0. Only 1 counts as started;
    // -1 means its set-up failed.
    for (int tries = 0; tries < 500 && shared_->ready == 0; ++tries)
        Sleep(10);
    if (shared_->ready != 1) {
        Say(L"probe: did not start (state %ld)", shared_->ready);
        return false;
    }
    return true;
}

// question and window are both filled before "ask" is set, so the probe reads a complete question.
// The result is -1 when the probe is not attached, when no answer comes within 5 s, or when the
// probe could not answer.
LONG ProbeClient::CloseItemState(HWND window)
{
    if (!Attached())
        return -1;
    shared_->question = PROBE_ASK_CLOSE_ITEM;
    shared_->window = reinterpret_cast<UINT64>(window);
    SetEvent(ask_);
    if (WaitForSingleObject(done_, 5000) != WAIT_OBJECT_0)
        return -1;
    return shared_->answer;
}
