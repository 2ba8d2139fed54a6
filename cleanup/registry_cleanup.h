// The suite's remaining registry entries under HKEY_LOCAL_MACHINE: the per-model pass (scanner
// entries, Start-menu folder, software key, installed-programs entry, image-class entries of
// every control set), device re-detection, and the model subkeys of the printer device class.
#pragma once

#include "base/outcome.h"

#include <windows.h>

#include <cstddef>

#include "app/environment_probe.h"  // SuiteModelList

// The per-model pass and what ends it: device re-detection, a 3000 ms wait, the empty suite
// folders and the suite's key under the current user. It first removes the suite's folder under
// the system directory but the running program's own folder, which stays for a second run. startMenuProgramsPath is the worker's
// scratch text (DeleteStartMenuFolder stores the Start-menu programs folder in it). One outcome
// for the whole pass: every key, value, file and folder it deleted, and the first that stayed.
Outcome CleanModelRegistry(const SuiteModelList& models, wchar_t* startMenuProgramsPath, size_t capacity);
template <size_t N> inline Outcome CleanModelRegistry(const SuiteModelList& models, wchar_t (&startMenuProgramsPath)[N])
{
    return CleanModelRegistry(models, startMenuProgramsPath, N);
}

// Deletes HKLM\Software\<model> when it has no Printer subkey (and no other subkey).
// Its code: 0 when the delete was attempted; 3 for an empty name, a Printer subkey still there,
// or HKLM\Software that cannot be opened, and for a name that names no single key (one with a
// backslash) or is longer than a model name can be (127 characters). A key that still holds
// another subkey stays as meant (not counted); one the registry refuses is not removed.
Outcome DeleteEmptyModelKey(const wchar_t* modelName);

// Deletes every instance subkey of HKLM\classKeyPath (with its subtree) whose identifying
// value equals the model's scanner text: the text of the setup description's scanner model
// entry (kSetupScannerModelPath) that carries the model name as an attribute value.
// Every subkey present when the walk starts is looked at once. Counts the instances deleted.
Outcome DeleteImageClassEntries(const wchar_t* classKeyPath, const wchar_t* modelName);

// Deletes HKLM\path with its whole tree when its identifying value (the string "DriverDesc",
// up to 512 bytes) equals text exactly; an empty text matches nothing.
Outcome DeleteKeyIfValueMatches(const wchar_t* path, const wchar_t* text);

// Deletes the subkeys of the printer device class key whose identifying value equals a model
// name of the setup description (subkeys with subkeys of their own stay, not counted; one the
// registry refuses is not removed). Up to 256 are deleted after each walk of the key; when more match, the key is
// walked again for the rest.
Outcome DeleteModelSubkeys();

// Asks the configuration manager to re-detect the devices below the root node; the answer is
// traced.
void RefreshDeviceTree();
