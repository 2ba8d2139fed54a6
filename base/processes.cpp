#include "base/processes.h"

#include <psapi.h>

#include <vector>

namespace {

// The list is asked for with room for this many ids at first, and twice as many each time it
// came back full.
constexpr size_t kFirstProcessListLength = 256;
constexpr DWORD kNameReadAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// Every process id there is; false when the list cannot be read.
bool ReadProcessIds(std::vector<DWORD>& ids)
{
    ids.assign(kFirstProcessListLength, 0);
    bool read = false;
    bool asking = true;
    while (asking) {
        const DWORD bytes = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        DWORD filled = 0;
        read = EnumProcesses(ids.data(), bytes, &filled) != FALSE;
        // A full list may have left some out: asked again with more room.
        asking = read && filled >= bytes;
        if (asking)
            ids.assign(ids.size() * 2, 0);
        else if (read)
            ids.resize(filled / sizeof(DWORD));
    }
    if (!read)
        ids.clear();
    return read;
}

// The base name of the first module of an open process; false when it cannot be read.
bool ReadOpenProcessBaseName(HANDLE process, wchar_t (&name)[kProcessNameCapacity])
{
    bool read = false;
    name[0] = L'\0';
    HMODULE firstModule = nullptr;
    DWORD needed = 0;
    if (EnumProcessModules(process, &firstModule, sizeof(firstModule), &needed) && needed != 0)
        read = GetModuleBaseNameW(process, firstModule, name, kProcessNameCapacity) != 0;
    return read;
}

// The base name of the process's first module; false when the process cannot be read.
bool ReadProcessBaseName(DWORD processId, wchar_t (&name)[kProcessNameCapacity])
{
    bool read = false;
    name[0] = L'\0';
    HANDLE process = OpenProcess(kNameReadAccess, FALSE, processId);
    if (process != nullptr) {
        read = ReadOpenProcessBaseName(process, name);
        CloseHandle(process);
        process = nullptr;
    }
    return read;
}

bool NamesMatch(const wchar_t* a, const wchar_t* b)
{
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

}  // namespace

bool FindProcessByName(const wchar_t* name, DWORD skippedId, DWORD& processId)
{
    processId = 0;
    bool found = false;
    std::vector<DWORD> ids;
    if (name != nullptr && name[0] != L'\0' && ReadProcessIds(ids)) {
        for (size_t i = 0; i < ids.size() && !found; ++i) {
            wchar_t baseName[kProcessNameCapacity];
            found = ids[i] != 0 && ids[i] != skippedId && ReadProcessBaseName(ids[i], baseName) &&
                    NamesMatch(baseName, name);
            if (found)
                processId = ids[i];
        }
    }
    return found;
}

bool ListProcesses(DWORD skippedId, ProcessList& processes)
{
    processes.clear();
    std::vector<DWORD> ids;
    bool read = ReadProcessIds(ids);
    if (read) {
        processes.reserve(ids.size());
        for (DWORD id : ids) {
            if (id == 0 || id == skippedId)
                continue;
            ListedProcess process;
            process.id = id;
            if (ReadProcessBaseName(id, process.name))
                processes.push_back(process);
        }
    }
    return read;
}

bool EndListedProcessByName(ProcessList& processes, const wchar_t* name, DWORD access, DWORD endWaitMs)
{
    bool ended = false;
    bool looking = name != nullptr && name[0] != L'\0';
    while (looking) {
        auto listed = processes.begin();
        while (listed != processes.end() && !NamesMatch(listed->name, name))
            ++listed;
        looking = listed != processes.end();
        if (looking) {
            bool stillNamed = false;
            HANDLE process = OpenProcess(access | kNameReadAccess | SYNCHRONIZE, FALSE, listed->id);
            if (process != nullptr) {
                wchar_t current[kProcessNameCapacity];
                stillNamed = ReadOpenProcessBaseName(process, current) && NamesMatch(current, name);
                if (stillNamed)
                    ended = TerminateProcess(process, 0) != FALSE;
                // Ending is asked for, not awaited: the program's files stay in use until it is gone.
                if (ended)
                    WaitForSingleObject(process, endWaitMs);
                CloseHandle(process);
                process = nullptr;
            }
            // Ended, or gone (or another program by now): off the list. Gone, the next one of
            // the name is tried, as a fresh listing would have found it first. One that could
            // not be ended stays, as a fresh listing would find it again.
            if (ended || !stillNamed)
                processes.erase(listed);
            looking = !stillNamed;
        }
    }
    return ended;
}

bool EnableTokenPrivilege(const wchar_t* name, TOKEN_PRIVILEGES& previous)
{
    previous = {};
    bool enabled = false;
    HANDLE token = nullptr;
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid) &&
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        DWORD previousBytes = 0;
        // Succeeds also when the token lacks the privilege: ERROR_NOT_ALL_ASSIGNED tells.
        enabled = AdjustTokenPrivileges(token, FALSE, &wanted, sizeof(previous), &previous, &previousBytes) &&
                  GetLastError() == ERROR_SUCCESS;
        CloseHandle(token);
        token = nullptr;
    }
    if (!enabled)
        previous = {};
    return enabled;
}

void RestoreTokenPrivilege(const TOKEN_PRIVILEGES& previous)
{
    HANDLE token = nullptr;
    if (previous.PrivilegeCount != 0 &&
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        AdjustTokenPrivileges(token, FALSE, const_cast<TOKEN_PRIVILEGES*>(&previous), 0, nullptr, nullptr);
        CloseHandle(token);
        token = nullptr;
    }
}
