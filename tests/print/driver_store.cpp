/*
 * Lays a package into the driver store the way the installer does: its INF is copied into the
 * Windows INF folder under the published name, and a registry record under kDriverStoreKey keeps
 * the source path and optional file and device lists. Removal undoes both and also deletes the
 * precompiled file beside the INF.
 */
#include "driver_store.h"

#include "platform/difx/driver_store_model.h"
#include "platform_state.h"

#include <windows.h>

namespace {

std::wstring RecordKey(const std::wstring& publishedName)
{
    return std::wstring(kDriverStoreKey) + L"\\" + publishedName;
}

}  // namespace

std::wstring WindowsInfFolder()
{
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + kDriverStoreInfFolder;
}

std::wstring UniquePublishedName()
{
    return UniqueName(L"oem") + L".inf";
}

std::wstring StoreInfPath(const std::wstring& publishedName)
{
    return WindowsInfFolder() + publishedName;
}

namespace {

bool WriteList(const std::wstring& publishedName, const wchar_t* valueName, const std::vector<std::wstring>& items)
{
    std::wstring list;
    for (const std::wstring& item : items)
        list += item + L'\0';
    // REG_MULTI_SZ layout: each item ends with a NUL and one more ends the list, so {a, b} becomes
    // a\0b\0\0, 5 characters, 10 bytes.
    list += L'\0';
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, RecordKey(publishedName).c_str(), valueName, REG_MULTI_SZ, list.data(),
                           static_cast<DWORD>(list.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

}  // namespace

bool AddStorePackage(const std::wstring& publishedName, const std::wstring& sourceInf,
                     const std::vector<std::wstring>& files, const std::vector<std::wstring>& devices)
{
    // The record is written only after the copy succeeds; FALSE lets the copy replace an existing
    // INF.
    bool added = CopyFileW(sourceInf.c_str(), StoreInfPath(publishedName).c_str(), FALSE) &&
                 CreateKeyWithValue(HKEY_LOCAL_MACHINE, RecordKey(publishedName), kDriverStoreOriginalInfValue,
                                    sourceInf);
    if (added && !files.empty())
        added = WriteList(publishedName, kDriverStoreFilesValue, files);
    if (added && !devices.empty())
        added = WriteList(publishedName, kDriverStoreDevicesValue, devices);
    return added;
}

bool StoreRecordExists(const std::wstring& publishedName)
{
    return KeyExists(HKEY_LOCAL_MACHINE, RecordKey(publishedName));
}

void RemoveStorePackage(const std::wstring& publishedName)
{
    DeleteKeyTree(HKEY_LOCAL_MACHINE, RecordKey(publishedName));
    std::wstring inf = StoreInfPath(publishedName);
    DeleteFileW(inf.c_str());
    // Keeps the name up to its last dot, so oem1.inf becomes oem1. plus the precompiled extension.
    DeleteFileW((inf.substr(0, inf.rfind(L'.') + 1) + kDriverStorePrecompiledExtension).c_str());
}
