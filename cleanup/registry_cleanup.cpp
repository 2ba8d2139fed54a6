#include "cleanup/registry_cleanup.h"

#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "base/handle_guards.h"
#include "base/outcome.h"
#include "base/registry.h"
#include "base/status_codes.h"
#include "base/trace.h"
#include "cleanup/files_folders.h"
#include "cleanup/imaging_service.h"
#include "print/print_registry.h"
#include "setup/setup_description.h"

#include <windows.h>

#include <cfgmgr32.h>

#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

namespace {

// ---- keys ---------------------------------------------------------------------------------
constexpr REGSAM kWalkAccess = KEY_READ | KEY_WRITE;

constexpr wchar_t kSoftwareKey[] = L"Software";
constexpr wchar_t kPrinterSubkey[] = L"Printer";
// "Software\<model>\Printer" for any model name the model list holds; a longer name, which
// no model of the list can have, is refused rather than cut.
constexpr size_t kModelKeyPathCapacity =
    std::size(kSoftwareKey) - 1 + 1 + kModelNameMaxLength + 1 + std::size(kPrinterSubkey) - 1 + 1;

// The installed-programs list: the suite's entry is the subkey named exactly like the model.
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The image device class, in every control set, in this order.
constexpr const wchar_t* kControlSets[] = {L"ControlSet001", L"ControlSet002", L"CurrentControlSet"};
// %ls: a wide text for the C runtime's wide formatting in either of its modes.
constexpr wchar_t kImageClassKeyFormat[] = L"SYSTEM\\%ls\\Control\\Class\\{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}";
constexpr size_t kClassKeyPathCapacity = 128;

// The printer device class of the running control set: its instance subkeys are walked for
// the models' printer driver names.
constexpr wchar_t kModelSubkeysKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E979-E325-11CE-BFC1-08002BE10318}";

// The value that tells whose a device class instance is: the device's description, which is
// the printer driver name for a printer and the scanner's name for a scanner.
constexpr wchar_t kIdentifyingValue[] = L"DriverDesc";

// Subkey names: up to 260 characters, 255 in the image class walk (the registry's own limit).
// Identifying values are read with these many bytes (one more character is kept for the
// terminator that the registry does not promise).
constexpr DWORD kMatchValueBytes = 512;
constexpr DWORD kModelValueBytes = 256;
// Key paths that the tree removal extends: 519 characters.
constexpr size_t kTreePathCapacity = 520;
// DeleteModelSubkeys deletes at most this many subkeys after one walk; when more match, the
// walk is made again for the ones not yet tried.
constexpr size_t kModelSubkeyBatch = 256;

// ---- setup description --------------------------------------------------------------------
// The model's scanner: the element with an attribute whose value is the model's printer
// driver name; its text is the scanner's name as its device class instance gives it.
constexpr size_t kScannerTextCapacity = 1024;

// The running program's path, to keep its folder.
constexpr DWORD kProgramPathCapacity = 1024;

// ---- device re-detection -------------------------------------------------------------------
// How long Windows is given to finish re-detecting before the empty folders are pruned.
constexpr DWORD kRedetectWaitMs = 3000;

// ---- trace texts ---------------------------------------------------------------------------
constexpr wchar_t kTraceRedetectFormat[] = L"Device re-detection below the root node: %lu";
constexpr wchar_t kTraceRootNotLocatedFormat[] = L"Device re-detection: the root node was not located: %lu";
// Followed by the key path or name, as a second line.
constexpr wchar_t kTraceKeyPathTooLong[] = L"Not deleted, the key path is too long:";
constexpr wchar_t kTraceAnotherPassFormat[] = L"More than %u subkeys of the model key match: another pass follows";

void TraceKeyPathTooLong(const wchar_t* pathOrName)
{
    Trace(kTraceKeyPathTooLong);
    Trace(pathOrName);
}

// parent\name in path; false, with a trace line, when it would not fit whole.
bool BuildSubkeyPathOrTrace(wchar_t* path, size_t capacity, const wchar_t* parent, const wchar_t* name)
{
    bool whole = BuildSubkeyPath(path, capacity, parent, name);
    if (!whole)
        TraceKeyPathTooLong(name);
    return whole;
}

// A name that names exactly one subkey: not empty (that would name the parent itself) and
// without a backslash (that would reach a key further down).
bool IsSingleKeyName(const wchar_t* name)
{
    return name != nullptr && name[0] != L'\0' && wcschr(name, L'\\') == nullptr;
}

// The model's entry in the installed-programs list; an entry with subkeys stays.
void DeleteUninstallEntry(const wchar_t* modelName, Outcome& outcome)
{
    ScopedKey uninstall;
    if (IsSingleKeyName(modelName) &&
        OpenRegistryKey(HKEY_LOCAL_MACHINE, kUninstallKey, kWalkAccess, uninstall))
        DeleteKeyWithoutSubkeys(uninstall.get(), modelName, outcome);
}

// ---- the model key's subkeys ----------------------------------------------------------------

// Registry names are compared without regard to letter case, as the registry does.
bool WasTried(const std::vector<std::wstring>& tried, const wchar_t* name)
{
    bool found = false;
    for (size_t i = 0; i < tried.size() && !found; ++i)
        found = _wcsicmp(tried[i].c_str(), name) == 0;
    return found;
}

// One walk of the model key: every subkey whose identifying value equals a model name is
// listed once per such model entry, up to kModelSubkeyBatch names, leaving out the names tried
// in earlier walks. `more` tells whether a match found no room. False when the key cannot be
// opened or has no subkeys.
bool CollectModelSubkeys(const SetupItemList& models, const std::vector<std::wstring>& tried,
                         std::vector<std::wstring>& batch, bool& more)
{
    batch.clear();
    more = false;
    ScopedKey modelKey;
    DWORD count = 0;
    if (!OpenRegistryKey(HKEY_LOCAL_MACHINE, kModelSubkeysKey, kWalkAccess, modelKey) ||
        !ReadSubkeyCount(modelKey.get(), count) || count == 0)
        return false;
    WalkSubkeys(modelKey.get(), SubkeyWalkEnd::AfterCountAtStart, [&](const wchar_t* name) {
        wchar_t path[kTreePathCapacity] = {};
        ScopedKey subkey;
        wchar_t data[kModelValueBytes / sizeof(wchar_t) + 1] = {};
        DWORD type = REG_NONE;
        if (WasTried(tried, name) || !BuildSubkeyPathOrTrace(path, kTreePathCapacity, kModelSubkeysKey, name) ||
            !OpenRegistryKey(HKEY_LOCAL_MACHINE, path, kWalkAccess, subkey) ||
            !ReadStringValue(subkey.get(), kIdentifyingValue, kModelValueBytes, data, std::size(data), type) ||
            type != REG_SZ)
            return SubkeyWalkStep::Next;
        for (const SetupItem& model : models) {
            // An empty model text would take every subkey whose value is empty.
            if (model.text[0] == L'\0' || wcscmp(model.text, data) != 0)
                continue;
            if (batch.size() < kModelSubkeyBatch)
                batch.emplace_back(name);
            else
                more = true;
        }
        return SubkeyWalkStep::Next;
    });
    return true;
}

// Deletes the listed subkeys of the model key, after the walk; one with subkeys stays.
void DeleteCollectedSubkeys(const std::vector<std::wstring>& batch, Outcome& outcome)
{
    ScopedKey modelKey;
    if (OpenRegistryKey(HKEY_LOCAL_MACHINE, kModelSubkeysKey, kWalkAccess, modelKey)) {
        for (const std::wstring& name : batch)
            DeleteKeyWithoutSubkeys(modelKey.get(), name.c_str(), outcome);
    }
}

}  // namespace

Outcome CleanModelRegistry(const SuiteModelList& models, wchar_t* startMenuProgramsPath, size_t capacity)
{
    Outcome outcome = NothingThere();
    // The folder checks of the pass (the system folder, each model's Start-menu folder, the
    // empty suite folders) compare with the machine's folders read once.
    FolderCheckPass folderChecks;
    // The uninstaller's own folder stays: a run ended from here on is finished by starting the
    // uninstaller again, which needs its description, programs and libraries. The end of the run
    // takes it (the completion page, the console program's end).
    wchar_t programFolder[kProgramPathCapacity] = {};
    DWORD length = GetModuleFileNameW(nullptr, programFolder, kProgramPathCapacity);
    if (length == 0 || length >= kProgramPathCapacity)
        programFolder[0] = L'\0';  // a cut path names no folder of ours: nothing is kept
    KeepFolderPart(programFolder);
    AddOutcome(outcome, RemoveSuiteFolderBelowSystemExcept(programFolder));
    for (const SuiteModel& model : models) {
        AddOutcome(outcome, DeleteScannerRegistryEntries(model.name));
        AddOutcome(outcome, DeleteStartMenuFolder(model.name, startMenuProgramsPath, capacity));
        AddOutcome(outcome, DeleteEmptyModelKey(model.name));
        DeleteUninstallEntry(model.name, outcome);
        if (SuiteHasScanner()) {
            for (const wchar_t* controlSet : kControlSets) {
                wchar_t classKeyPath[kClassKeyPathCapacity] = {};
                swprintf(classKeyPath, kClassKeyPathCapacity, kImageClassKeyFormat, controlSet);
                AddOutcome(outcome, DeleteImageClassEntries(classKeyPath, model.name));
            }
        }
    }
    RefreshDeviceTree();
    Sleep(kRedetectWaitMs);
    AddOutcome(outcome, RemoveEmptySuiteFolders(startMenuProgramsPath));
    AddOutcome(outcome, DeleteSuiteUserKey());
    return outcome;
}

Outcome DeleteEmptyModelKey(const wchar_t* modelName)
{
    Outcome outcome = NothingThere(kNothingToDo);
    int& result = outcome.code;
    wchar_t printerPath[kModelKeyPathCapacity] = {};
    bool whole = IsSingleKeyName(modelName) && CopyText(printerPath, kSoftwareKey) && AppendText(printerPath, L"\\") &&
                 AppendText(printerPath, modelName) && AppendText(printerPath, L"\\") &&
                 AppendText(printerPath, kPrinterSubkey);
    if (!whole && IsSingleKeyName(modelName))
        TraceKeyPathTooLong(modelName);
    ScopedKey printer;
    ScopedKey software;
    // A model key that still has its Printer subkey is left alone.
    if (whole && !OpenRegistryKey(HKEY_LOCAL_MACHINE, printerPath, kWalkAccess, printer) &&
        OpenRegistryKey(HKEY_LOCAL_MACHINE, kSoftwareKey, kWalkAccess, software)) {
        DeleteKeyWithoutSubkeys(software.get(), modelName, outcome);  // fails while the key has subkeys: it stays
        result = kDone;
    }
    return outcome;
}

Outcome DeleteImageClassEntries(const wchar_t* classKeyPath, const wchar_t* modelName)
{
    Outcome outcome = NothingThere();
    wchar_t scannerText[kScannerTextCapacity] = {};
    ScopedKey classKey;
    // An empty model name would find an element by an empty attribute, and an empty scanner
    // text would match every instance without a name.
    if (classKeyPath != nullptr && modelName != nullptr && modelName[0] != L'\0' && IsSetupDescriptionLoaded() &&
        QueryTextByAttrValue(kSetupScannerModelPath, modelName, scannerText) && scannerText[0] != L'\0' &&
        OpenRegistryKey(HKEY_LOCAL_MACHINE, classKeyPath, KEY_ALL_ACCESS, classKey)) {
        // The names are taken before any is deleted, so that a delete moves no other out of
        // reach and none is visited twice.
        std::vector<std::wstring> names;
        WalkSubkeys(classKey.get(), SubkeyWalkEnd::AfterCountAtStart, [&](const wchar_t* name) {
            names.emplace_back(name);
            return SubkeyWalkStep::Next;
        });
        classKey.Close();
        for (const std::wstring& name : names) {
            wchar_t path[kTreePathCapacity] = {};
            if (BuildSubkeyPathOrTrace(path, kTreePathCapacity, classKeyPath, name.c_str()))
                AddOutcome(outcome, DeleteKeyIfValueMatches(path, scannerText));
        }
    }
    return outcome;
}

Outcome DeleteKeyIfValueMatches(const wchar_t* path, const wchar_t* text)
{
    Outcome outcome = NothingThere();
    ScopedKey key;
    wchar_t data[kMatchValueBytes / sizeof(wchar_t) + 1] = {};
    DWORD type = REG_NONE;
    // An empty text would match every key whose value is empty.
    bool matches = path != nullptr && text != nullptr && text[0] != L'\0' &&
                   OpenRegistryKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS, key) &&
                   ReadStringValue(key.get(), kIdentifyingValue, kMatchValueBytes, data, std::size(data), type) &&
                   type == REG_SZ && wcscmp(data, text) == 0;
    key.Close();
    if (matches) {
        wchar_t treePath[kTreePathCapacity] = {};
        LSTATUS refusal = ERROR_SUCCESS;
        if (!CopyText(treePath, path)) {
            TraceKeyPathTooLong(path);
            NoteNotRemoved(outcome, path, ERROR_FILENAME_EXCED_RANGE);
        } else if (DeleteRegistryKeyTree(HKEY_LOCAL_MACHINE, treePath, kTreePathCapacity, &refusal)) {
            NoteRemoved(outcome);
        } else {
            NoteNotRemoved(outcome, path, static_cast<DWORD>(refusal));
        }
    }
    return outcome;
}

Outcome DeleteModelSubkeys()
{
    Outcome outcome = NothingThere();
    SetupItemList models;
    QuerySiblingList(kSetupModelListPath, kSetupTypeAttribute, models);
    std::vector<std::wstring> tried;
    std::vector<std::wstring> batch;
    // Each further walk starts only after a full list, and lists only names not tried before,
    // so every walk tries at least one new subkey and the walks come to an end.
    bool more = !models.empty();
    while (more && CollectModelSubkeys(models, tried, batch, more)) {
        DeleteCollectedSubkeys(batch, outcome);
        tried.insert(tried.end(), batch.begin(), batch.end());
        if (more)
            TraceFormat(kTraceAnotherPassFormat, static_cast<unsigned>(kModelSubkeyBatch));
    }
    return outcome;
}

void RefreshDeviceTree()
{
    DEVINST root = 0;
    CONFIGRET located = CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL);
    if (located == CR_SUCCESS) {
        CONFIGRET redetected = CM_Reenumerate_DevNode(root, CM_REENUMERATE_NORMAL);
        TraceFormat(kTraceRedetectFormat, static_cast<unsigned long>(redetected));
    } else {
        TraceFormat(kTraceRootNotLocatedFormat, static_cast<unsigned long>(located));
    }
}
