/*
 * Helpers that create, read and remove registry keys, files, folders and a scratch folder, and
 * that read service state, for tests. Each registry helper opens or creates one key, acts on it
 * and closes it before returning. The REGSAM view argument is ORed into the requested access, so a
 * caller picks the 32- or 64-bit view and the same view is used throughout a call. ScratchFolder
 * pairs MakeFolders with RemoveTree. Every service helper answers 0 or false when any step fails.
 */
#include "platform_state.h"

#include <vector>

// RegCreateKeyExW also opens an existing key and creates missing parent keys. A null valueName
// only makes the key. The size counts the terminating null: L"abc" is (3 + 1) * 2 = 8 bytes.
bool CreateKeyWithValue(HKEY root, const std::wstring& path, const wchar_t* valueName, const std::wstring& value,
                        REGSAM view)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = ERROR_SUCCESS;
    if (valueName)
        rc = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool CreateKeyWithDword(HKEY root, const std::wstring& path, const wchar_t* valueName, DWORD value, REGSAM view)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExW(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    // Opened with KEY_READ, so a key that exists but refuses reading counts as absent.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool ValueExists(HKEY root, const std::wstring& path, const wchar_t* valueName, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    // Null type, data and size ask only whether the value is there.
    LONG rc = RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

std::wstring ReadStringValue(HKEY root, const std::wstring& path, const wchar_t* valueName, REGSAM view)
{
    wchar_t data[2048] = {};
    // The size passed leaves the buffer's last wide character zero, so the result is terminated
    // even when the stored string is not. A value longer than the buffer fails and gives an empty
    // string, the same as a missing key or value.
    DWORD size = sizeof(data) - sizeof(wchar_t);
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return L"";
    LONG rc = RegQueryValueExW(key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::wstring(data) : std::wstring();
}

void DeleteKeyTree(HKEY root, const std::wstring& path, REGSAM view)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
        return;
    // Always enumerates index 0: each recursive call deletes that subkey, so the next one takes
    // its place. The loop ends when enumeration fails, normally because no subkeys remain.
    for (;;) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        DeleteKeyTree(root, path + L"\\" + name, view);
    }
    // The handle is closed before the now childless key itself is deleted, in the same view.
    RegCloseKey(key);
    RegDeleteKeyExW(root, path.c_str(), view, 0);
}

bool FileExists(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeFolders(const std::wstring& path)
{
    // The search starts at index 3 to pass the drive root. For "C:\a\b" it creates "C:\a" and then
    // "C:\a\b". Failures such as an existing level are ignored; only the final folder's existence
    // decides the result.
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
    return FolderExists(path);
}

void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Skipping these keeps the recursion from walking the folder itself or its parent.
            if (name == L"." || name == L"..")
                continue;
            std::wstring full = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(full);
            } else {
                // Clears read-only first, since DeleteFileW refuses read-only files. All failures
                // are ignored, and the folder is then removed only if it ended up empty.
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

std::wstring WindowsFolder()
{
    wchar_t path[MAX_PATH] = {};
    GetWindowsDirectoryW(path, MAX_PATH);
    return path;
}

ScratchFolder::ScratchFolder(const wchar_t* stem)
{
    wchar_t temp[MAX_PATH] = {};
    // GetTempPathW's result ends in a backslash, so the unique name is appended directly.
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + UniqueName(stem);
    MakeFolders(path_);
}

ScratchFolder::~ScratchFolder()
{
    RemoveTree(path_);
}

DWORD ServiceState(const wchar_t* name)
{
    using OpenManagerFunction = SC_HANDLE(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
    using OpenServiceFunction = SC_HANDLE(WINAPI*)(SC_HANDLE, LPCWSTR, DWORD);
    using QueryStatusFunction = BOOL(WINAPI*)(SC_HANDLE, LPSERVICE_STATUS);
    using CloseFunction = BOOL(WINAPI*)(SC_HANDLE);
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    if (advapi == nullptr)
        return 0;
    auto openManager = reinterpret_cast<OpenManagerFunction>(reinterpret_cast<void*>(GetProcAddress(advapi, "OpenSCManagerW")));
    auto openService = reinterpret_cast<OpenServiceFunction>(reinterpret_cast<void*>(GetProcAddress(advapi, "OpenServiceW")));
    auto queryStatus =
        reinterpret_cast<QueryStatusFunction>(reinterpret_cast<void*>(GetProcAddress(advapi, "QueryServiceStatus")));
    auto close = reinterpret_cast<CloseFunction>(reinterpret_cast<void*>(GetProcAddress(advapi, "CloseServiceHandle")));
    if (!openManager || !openService || !queryStatus || !close)
        return 0;
    DWORD state = 0;
    // Handles are closed service first, then manager. A missing service or a failed query leaves
    // 0.
    SC_HANDLE manager = openManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? openService(manager, name, SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status = {};
    if (service && queryStatus(service, &status))
        state = status.dwCurrentState;
    if (service)
        close(service);
    if (manager)
        close(manager);
    return state;
}

bool ServiceRunsInLiveProcess(const wchar_t* name)
{
    using OpenManagerFunction = SC_HANDLE(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
    using OpenServiceFunction = SC_HANDLE(WINAPI*)(SC_HANDLE, LPCWSTR, DWORD);
    using QueryStatusExFunction = BOOL(WINAPI*)(SC_HANDLE, SC_STATUS_TYPE, LPBYTE, DWORD, LPDWORD);
    using CloseFunction = BOOL(WINAPI*)(SC_HANDLE);
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    if (advapi == nullptr)
        return false;
    auto openManager = reinterpret_cast<OpenManagerFunction>(reinterpret_cast<void*>(GetProcAddress(advapi, "OpenSCManagerW")));
    auto openService = reinterpret_cast<OpenServiceFunction>(reinterpret_cast<void*>(GetProcAddress(advapi, "OpenServiceW")));
    auto queryStatus =
        reinterpret_cast<QueryStatusExFunction>(reinterpret_cast<void*>(GetProcAddress(advapi, "QueryServiceStatusEx")));
    auto close = reinterpret_cast<CloseFunction>(reinterpret_cast<void*>(GetProcAddress(advapi, "CloseServiceHandle")));
    if (!openManager || !openService || !queryStatus || !close)
        return false;
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    SC_HANDLE manager = openManager(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? openService(manager, name, SERVICE_QUERY_STATUS) : nullptr;
    bool read = service && queryStatus(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<LPBYTE>(&status),
                                       sizeof(status), &needed);
    if (service)
        close(service);
    if (manager)
        close(manager);
    bool live = false;
    if (read && status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId != 0) {
        // The service counts as live only when its process opens and a zero-time wait on it times
        // out, i.e. it has not exited. A process ID of 0, or a process that cannot be opened,
        // gives false.
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId);
        if (process) {
            live = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
            CloseHandle(process);
        }
    }
    return live;
}
