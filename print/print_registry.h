// Registry entries of the suite: its printer-driver and printer keys in the spooler's part of
// the registry, its key under the current user's Software key, its keys in the 32-bit software
// view and its autostart value. Nothing is reported or traced; a second run finds nothing to do.
#pragma once

#include <windows.h>

#include "app/environment_probe.h"  // SuiteModelList
#include "base/outcome.h"

// The spooler's printers key under HKEY_LOCAL_MACHINE, for CleanPrintersRegistry.
extern const wchar_t kPrintersKeyPath[];
// The root of the 32-bit software view under HKEY_LOCAL_MACHINE, for DeleteWow64SuiteKeys.
extern const wchar_t kWow64SoftwareKeyPath[];

// A key belongs to the suite when a non-empty model name occurs in its name (exact code units,
// case-sensitive).

// Deletes the subkeys of the x64 Version-3 driver key that belong to the suite and have no
// subkeys of their own; the others stay, as meant, and are not counted. The outcome counts the
// keys deleted and names the first the registry refused (or whose path would not fit).
Outcome CleanPrintDriverRegistry(const SuiteModelList& models);

// Deletes the subkeys of root\keyPath that belong to the suite, each with its whole subtree;
// counted as above.
Outcome CleanPrintersRegistry(HKEY root, const wchar_t* keyPath, const SuiteModelList& models);

// Deletes everything below HKEY_LOCAL_MACHINE\path and keeps the key itself. A subkey that
// cannot be opened or deleted stays, with what is above it; the walk goes on past it.
void DeleteRegistrySubtree(const wchar_t* path);

// Deletes HKEY_CURRENT_USER\Software\<first folder piece> when it has no subkeys (one with
// subkeys stays as meant, uncounted). Its code: 0 when the delete was tried, 3 when there is no
// usable piece or Software cannot be opened.
Outcome DeleteSuiteUserKey();
// The same below another user's hive root (HKEY_USERS\<SID>, or a hive loaded for the run).
Outcome DeleteSuiteUserKeyBelow(HKEY userRoot);

// Deletes the autostart value named by the setup description's monitorkey under
// HKLM\Software\Microsoft\Windows\CurrentVersion\Run.
// Its code: 0 when the delete was tried, 3 when the name is empty or the Run key cannot be opened.
Outcome DeleteMonitorAutostart();

// Deletes the key of the second folder piece below the key of the first piece under
// HKEY_LOCAL_MACHINE\softwareKeyPath (kWow64SoftwareKeyPath: the 32-bit view).
// Its code: 0 when the delete was tried, 3 with fewer than two usable pieces or when the
// suite's key cannot be opened.
Outcome DeleteWow64SuiteKeys(const wchar_t* softwareKeyPath);
