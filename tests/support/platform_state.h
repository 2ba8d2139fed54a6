// Real platform state for tests: registry keys, files and folders in the prefix, made under
// names unique to the test and removed afterwards.
#pragma once

#include <windows.h>

#include "places.h"  // the executable's folder, the system folder, unique names, writing a file, UTF-8

#include <string>

// Registry
bool CreateKeyWithValue(HKEY root, const std::wstring& path, const wchar_t* valueName = nullptr,
                        const std::wstring& value = L"", REGSAM view = 0);
bool CreateKeyWithDword(HKEY root, const std::wstring& path, const wchar_t* valueName, DWORD value, REGSAM view = 0);
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0);
bool ValueExists(HKEY root, const std::wstring& path, const wchar_t* valueName, REGSAM view = 0);
std::wstring ReadStringValue(HKEY root, const std::wstring& path, const wchar_t* valueName, REGSAM view = 0);
void DeleteKeyTree(HKEY root, const std::wstring& path, REGSAM view = 0);

// Files and folders
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
bool MakeFolders(const std::wstring& path);  // every missing level
void RemoveTree(const std::wstring& path);   // files and folders below, then the folder

// Places
std::wstring WindowsFolder();             // GetWindowsDirectoryW, no trailing backslash
// A fresh folder under the temporary folder, removed by the destructor.
class ScratchFolder {
public:
    explicit ScratchFolder(const wchar_t* stem = L"t");
    ~ScratchFolder();
    const std::wstring& Path() const { return path_; }  // no trailing backslash
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

// Services
// The service's current state as the service manager reports it; 0 when it cannot be read.
// The calls are looked up in advapi32 at run time, so that what a test plays through its own
// import overrides (handles, statuses) never answers or counts these readings.
DWORD ServiceState(const wchar_t* name);
// Running by the service manager's word, and the process it names is alive: a manager that lost
// track of its service (a prefix with two of them) can report running for a process long gone.
bool ServiceRunsInLiveProcess(const wchar_t* name);
