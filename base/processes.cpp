#include "base/processes.h"

#include <psapi.h>

#include <vector>

namespace {

// The list is asked for with room for this many ids at first, and twice as many each time it
// came back full.
constexpr size_t kFirstProcessListLength = 256;
constexpr size_t kProcessNameCapacity = 1024;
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

// The base name of the process's first module; false when the process cannot be read.
bool ReadProcessBaseName(DWORD processId, wchar_t (&name)[kProcessNameCapacity])
{
    bool read = false;
    name[0] = L'\0';
    HANDLE process = OpenProcess(kNameReadAccess, FALSE, processId);
    if (process != nullptr) {
        HMODULE firstModule = nullptr;
        DWORD needed = 0;
        if (EnumProcessModules(process, &firstModule, sizeof(firstModule), &needed) && needed != 0)
            read = GetModuleBaseNameW(process, firstModule, name, kProcessNameCapacity) != 0;
        CloseHandle(process);
        process = nullptr;
    }
    return read;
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
                    CompareStringOrdinal(baseName, -1, name, -1, TRUE) == CSTR_EQUAL;
            if (found)
                processId = ids[i];
        }
    }
    return found;
}

bool EndProcessById(DWORD processId, DWORD access)
{
    bool ended = false;
    HANDLE process = OpenProcess(access, FALSE, processId);
    if (process != nullptr) {
        ended = TerminateProcess(process, 0) != FALSE;
        CloseHandle(process);
        process = nullptr;
    }
    return ended;
}
