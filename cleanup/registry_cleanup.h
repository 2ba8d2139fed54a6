// The suite's remaining registry entries under HKEY_LOCAL_MACHINE: the per-model pass (scanner
// entries, Start-menu folder, software key, installed-programs entry, image-class entries of
// every control set), device re-detection, and the model subkeys of the fixed model key.
#pragma once

#include <windows.h>

#include <cstddef>

#include "app/environment_probe.h"  // SuiteModelList

// The per-model pass and what ends it: device re-detection, a 3000 ms wait, the empty suite
// folders and the suite's key under the current user. startMenuProgramsPath is the worker's
// scratch text (DeleteStartMenuFolder stores the Start-menu programs folder in it).
void CleanModelRegistry(const SuiteModelList& models, wchar_t* startMenuProgramsPath, size_t capacity);
template <size_t N> inline void CleanModelRegistry(const SuiteModelList& models, wchar_t (&startMenuProgramsPath)[N])
{
    CleanModelRegistry(models, startMenuProgramsPath, N);
}

// Deletes HKLM\Software\<model> when it has no Printer subkey (and no other subkey).
// 0 when the delete was attempted; 3 for an empty name, a Printer subkey still there, or
// HKLM\Software that cannot be opened.
int DeleteEmptyModelKey(const wchar_t* modelName);

// Deletes every instance subkey of HKLM\classKeyPath whose identifying value equals the
// model's scanner text.
void DeleteImageClassEntries(const wchar_t* classKeyPath, const wchar_t* modelName);

// Deletes HKLM\path with its whole tree when its identifying value equals text exactly.
void DeleteKeyIfValueMatches(const wchar_t* path, const wchar_t* text);

// Depth-first removal of root\path (path is a buffer of `capacity` characters that the walk
// extends and restores). True when the key is gone afterwards or did not exist.
bool DeleteRegistryKeyTree(HKEY root, wchar_t* path, size_t capacity);

// Deletes the subkeys of the fixed model key whose identifying value names a model.
void DeleteModelSubkeys();

// Asks the configuration manager to re-detect the devices below the root node.
void RefreshDeviceTree();
