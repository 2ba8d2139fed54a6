// The installing side of VxDIFxAPI.dll's driver-store model (platform/difx/README.md): puts a
// package into the store the way the suite's installer does, and looks at what remains.
#pragma once

#include <string>
#include <vector>

// The Windows INF folder, with its trailing backslash.
std::wstring WindowsInfFolder();

// A published name no other test uses: "oem<process>_<n>.inf".
std::wstring UniquePublishedName();

// The store's copy of a package's INF.
std::wstring StoreInfPath(const std::wstring& publishedName);

// Copies the (existing) source INF into the INF folder under the published name and writes
// the package's record with its source path, the files it installed and the devices it is
// installed on.
bool AddStorePackage(const std::wstring& publishedName, const std::wstring& sourceInf,
                     const std::vector<std::wstring>& files = {}, const std::vector<std::wstring>& devices = {});

bool StoreRecordExists(const std::wstring& publishedName);

// Removes the record, the INF copy and its precompiled twin, whatever is left of them.
void RemoveStorePackage(const std::wstring& publishedName);
