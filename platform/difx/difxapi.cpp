// VxDIFxAPI.dll: the two Driver Install Frameworks entry points that the uninstaller calls,
// DriverPackageGetPathW and DriverPackageUninstallW, working on the driver-store model of
// driver_store_model.h (README.md). Only what the uninstaller relies on is modelled: a package
// is found by the INF path it was installed from or by its INF copy in the store, and an
// uninstall removes the copy, its precompiled twin, the record and, on request, the files
// that the installation copied.
#include "base/bounded_text.h"
#include "base/registry.h"
#include "driver_store_model.h"

#include <windows.h>

#include <cwchar>
#include <vector>

namespace {

// Return codes of the documented interface beyond the plain Win32 ones.
constexpr DWORD kErrorDriverPackageNotInStore = 0xE0000302;

// DriverPackageUninstallW flags the model accepts; any other bit is an invalid parameter.
constexpr DWORD kDriverPackageSilent = 0x00000002;
constexpr DWORD kDriverPackageForce = 0x00000004;
constexpr DWORD kDriverPackageDeleteFiles = 0x00000020;
constexpr DWORD kUninstallFlags = kDriverPackageSilent | kDriverPackageForce | kDriverPackageDeleteFiles;

// Paths handled here: INF paths, store paths and recorded file paths.
constexpr size_t kPathCapacity = 1024;
// Published names are registry key names.
constexpr size_t kPublishedNameCapacity = 256;

bool IsEmpty(const wchar_t* text)
{
    return text == nullptr || text[0] == L'\0';
}

// The path in its canonical form (separators collapsed, "." and ".." resolved), so that paths
// written differently compare equal; false when it does not fit.
bool CanonicalPath(const wchar_t* path, wchar_t (&canonical)[kPathCapacity])
{
    DWORD length = GetFullPathNameW(path, kPathCapacity, canonical, nullptr);
    bool made = length != 0 && length < kPathCapacity;
    if (!made)
        canonical[0] = L'\0';
    return made;
}

// The Windows INF folder, with its trailing backslash.
bool StoreInfFolder(wchar_t (&folder)[kPathCapacity])
{
    UINT length = GetWindowsDirectoryW(folder, kPathCapacity);
    bool made = length != 0 && length < kPathCapacity && AppendText(folder, kDriverStoreInfFolder);
    if (!made)
        folder[0] = L'\0';
    return made;
}

// The store's INF copy of a package: the INF folder and the published name.
bool StoreInfPath(const wchar_t* publishedName, wchar_t (&path)[kPathCapacity])
{
    return StoreInfFolder(path) && AppendText(path, publishedName);
}

// Looks through the records for the package installed from the INF file; its published name
// on success, else kErrorDriverPackageNotInStore.
DWORD FindPackageBySource(const wchar_t* infPath, wchar_t (&publishedName)[kPublishedNameCapacity])
{
    DWORD result = kErrorDriverPackageNotInStore;
    wchar_t wanted[kPathCapacity] = {};
    HKEY store = nullptr;
    if (CanonicalPath(infPath, wanted) &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverStoreKey, 0, KEY_READ, &store) == ERROR_SUCCESS) {
        WalkSubkeys(store, SubkeyWalkEnd::AtFirstUnreadable, [&](const wchar_t* name) {
            wchar_t recorded[kPathCapacity] = {};
            DWORD size = sizeof(recorded) - sizeof(wchar_t);
            wchar_t canonical[kPathCapacity] = {};
            if (RegGetValueW(store, name, kDriverStoreOriginalInfValue, RRF_RT_REG_SZ, nullptr, recorded, &size) ==
                    ERROR_SUCCESS &&
                CanonicalPath(recorded, canonical) && _wcsicmp(canonical, wanted) == 0 &&
                CopyText(publishedName, name)) {
                result = ERROR_SUCCESS;
            }
            return result == ERROR_SUCCESS ? SubkeyWalkStep::Stop : SubkeyWalkStep::Next;
        });
        RegCloseKey(store);
    }
    return result;
}

// The package that an uninstall names: by its INF copy in the store (what
// DriverPackageGetPathW hands out) or by the INF path it was installed from.
DWORD FindPackage(const wchar_t* infPath, wchar_t (&publishedName)[kPublishedNameCapacity])
{
    DWORD result = kErrorDriverPackageNotInStore;
    wchar_t canonical[kPathCapacity] = {};
    wchar_t folder[kPathCapacity] = {};
    wchar_t storeFolder[kPathCapacity] = {};
    wchar_t storeFolderCanonical[kPathCapacity] = {};
    if (CanonicalPath(infPath, canonical) && StoreInfFolder(storeFolder) &&
        CanonicalPath(storeFolder, storeFolderCanonical)) {
        CopyText(folder, canonical);
        KeepFolderPart(folder);
        if (_wcsicmp(folder, storeFolderCanonical) == 0) {
            wchar_t record[kPathCapacity] = {};
            HKEY key = nullptr;
            if (CopyText(record, kDriverStoreKey) && AppendText(record, L"\\") &&
                AppendText(record, FileNamePart(canonical)) &&
                CopyText(publishedName, FileNamePart(canonical)) &&
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, record, 0, KEY_READ, &key) == ERROR_SUCCESS) {
                result = ERROR_SUCCESS;
                RegCloseKey(key);
            }
        }
    }
    if (result != ERROR_SUCCESS)
        result = FindPackageBySource(infPath, publishedName);
    return result;
}

// True when the record lists at least one device that the package is installed on.
bool InstalledOnDevices(const wchar_t* publishedName)
{
    bool installed = false;
    HKEY store = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverStoreKey, 0, KEY_READ, &store) == ERROR_SUCCESS) {
        wchar_t first[2] = {};
        DWORD size = sizeof(first);
        LSTATUS status =
            RegGetValueW(store, publishedName, kDriverStoreDevicesValue, RRF_RT_REG_MULTI_SZ, nullptr, first, &size);
        // A list longer than the two characters read is not empty either.
        installed = status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && first[0] != L'\0');
        RegCloseKey(store);
    }
    return installed;
}

// The recorded files of a package, as one list of terminated texts (empty without any).
std::vector<wchar_t> RecordedFiles(const wchar_t* publishedName)
{
    std::vector<wchar_t> files;
    HKEY store = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverStoreKey, 0, KEY_READ, &store) == ERROR_SUCCESS) {
        DWORD size = 0;
        if (RegGetValueW(store, publishedName, kDriverStoreFilesValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) ==
                ERROR_SUCCESS &&
            size != 0) {
            // Two more characters keep the list terminated whatever the value holds.
            files.assign(size / sizeof(wchar_t) + 2, L'\0');
            if (RegGetValueW(store, publishedName, kDriverStoreFilesValue, RRF_RT_REG_MULTI_SZ, nullptr, files.data(),
                             &size) != ERROR_SUCCESS)
                files.clear();
        }
        RegCloseKey(store);
    }
    return files;
}

void DeleteRecordedFiles(const std::vector<wchar_t>& files)
{
    for (size_t at = 0; at < files.size() && files[at] != L'\0'; at += wcslen(&files[at]) + 1) {
        // A file already gone or in use stays as it is; the package goes all the same.
        DeleteFileW(&files[at]);
    }
}

// Deletes the INF copy and its precompiled twin; an INF copy that is already gone counts as
// deleted.
DWORD DeleteStoreInf(const wchar_t* publishedName)
{
    DWORD result = ERROR_SUCCESS;
    wchar_t path[kPathCapacity] = {};
    if (!StoreInfPath(publishedName, path)) {
        result = ERROR_PATH_NOT_FOUND;
    } else if (!DeleteFileW(path)) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            result = error;
    }
    if (result == ERROR_SUCCESS) {
        // The extension of the file name is replaced, never text of a folder name: a published
        // name without a dot has no twin.
        wchar_t* name = path + (FileNamePart(path) - path);
        wchar_t* dot = wcsrchr(name, L'.');
        if (dot != nullptr) {
            dot[1] = L'\0';
            // Not every INF copy has been precompiled.
            if (AppendText(path, kDriverStorePrecompiledExtension))
                DeleteFileW(path);
        }
    }
    return result;
}

DWORD DeleteRecord(const wchar_t* publishedName)
{
    DWORD result = ERROR_SUCCESS;
    HKEY store = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverStoreKey, 0, KEY_ALL_ACCESS, &store);
    if (status == ERROR_SUCCESS) {
        status = RegDeleteKeyW(store, publishedName);
        RegCloseKey(store);
    }
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        result = static_cast<DWORD>(status);
    return result;
}

}  // namespace

extern "C" DWORD WINAPI DriverPackageGetPathW(PCWSTR infPath, PWSTR destInfPath, DWORD* numberOfChars)
{
    DWORD result = ERROR_SUCCESS;
    wchar_t publishedName[kPublishedNameCapacity] = {};
    wchar_t storePath[kPathCapacity] = {};
    if (IsEmpty(infPath) || numberOfChars == nullptr) {
        result = ERROR_INVALID_PARAMETER;
    } else {
        DWORD attributes = GetFileAttributesW(infPath);
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            result = ERROR_FILE_NOT_FOUND;
        else
            result = FindPackageBySource(infPath, publishedName);
    }
    if (result == ERROR_SUCCESS && !StoreInfPath(publishedName, storePath))
        result = ERROR_PATH_NOT_FOUND;
    if (result == ERROR_SUCCESS) {
        DWORD needed = static_cast<DWORD>(wcslen(storePath) + 1);
        if (destInfPath == nullptr || *numberOfChars < needed) {
            result = ERROR_INSUFFICIENT_BUFFER;
        } else {
            CopyText(destInfPath, *numberOfChars, storePath);
        }
        *numberOfChars = needed;
    }
    return result;
}

extern "C" DWORD WINAPI DriverPackageUninstallW(PCWSTR infPath, DWORD flags, const void* installerInfo,
                                                BOOL* needReboot)
{
    DWORD result = ERROR_SUCCESS;
    wchar_t publishedName[kPublishedNameCapacity] = {};
    // The model keeps no application references: installer information changes nothing.
    (void)installerInfo;
    if (IsEmpty(infPath) || needReboot == nullptr || (flags & ~kUninstallFlags) != 0)
        result = ERROR_INVALID_PARAMETER;
    else
        result = FindPackage(infPath, publishedName);
    // As on Windows, a package still installed on a device goes only when forced.
    if (result == ERROR_SUCCESS && (flags & kDriverPackageForce) == 0 && InstalledOnDevices(publishedName))
        result = ERROR_DEVICE_IN_USE;
    if (result == ERROR_SUCCESS) {
        // Read before the record goes.
        std::vector<wchar_t> files;
        if ((flags & kDriverPackageDeleteFiles) != 0)
            files = RecordedFiles(publishedName);
        result = DeleteStoreInf(publishedName);
        if (result == ERROR_SUCCESS)
            result = DeleteRecord(publishedName);
        if (result == ERROR_SUCCESS)
            DeleteRecordedFiles(files);
    }
    if (needReboot != nullptr)
        *needReboot = FALSE;
    return result;
}
