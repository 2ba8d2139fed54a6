#include "print/print_registry.h"

#include "base/bounded_text.h"
#include "base/outcome.h"
#include "base/registry.h"
#include "base/status_codes.h"
#include "base/trace.h"
#include "setup/setup_description.h"

#include <cwchar>

const wchar_t kPrintersKeyPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
const wchar_t kWow64SoftwareKeyPath[] = L"SOFTWARE\\Wow6432Node";

namespace {

const wchar_t kDriverKeyPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
const wchar_t kUserSoftwareKeyPath[] = L"Software";
const wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE;  // 0x2001F

constexpr size_t kKeyNameLength = 260;
constexpr size_t kKeyPathLength = 260;
constexpr size_t kWow64KeyPathLength = 128;
// The monitorkey text as the setup description gives it (its own limit is 1023 characters).
constexpr size_t kValueNameLength = 1024;

constexpr wchar_t kTraceKeyPathTooLong[] = L"Registry key path too long, key passed over:";

bool KeyNameMatchesModel(const wchar_t* keyName, const SuiteModelList& models)
{
    for (const SuiteModel& model : models) {
        if (model.name[0] != L'\0' && wcsstr(keyName, model.name) != nullptr)
            return true;
    }
    return false;
}

// The key a folder piece names, relative to the key it is appended to: the piece's steps between
// backslashes joined by single backslashes ("\Vellix\Suite" names Vellix\Suite, one key two
// levels down), the same place the piece names as a folder. False, with an empty name, when the
// piece names no key below its base: it is empty or made only of backslashes or blanks (the
// delete would take the base itself), a step is "." or ".." (it would climb as a folder), or the
// name does not fit.
bool SuiteKeyName(const wchar_t* piece, wchar_t* name, size_t capacity)
{
    bool usable = capacity > 0;
    bool named = false;
    if (usable)
        name[0] = L'\0';
    const wchar_t* step = piece;
    while (usable && *step != L'\0') {
        const wchar_t* end = step;
        while (*end != L'\0' && *end != L'\\')
            ++end;
        bool blank = true;
        bool dotsOnly = end != step;
        for (const wchar_t* c = step; c != end; ++c) {
            blank = blank && *c == L' ';
            dotsOnly = dotsOnly && (*c == L'.' || *c == L' ');
        }
        if (end != step && dotsOnly && !blank) {
            usable = false;
        } else if (end != step && !blank) {
            wchar_t stepText[kKeyNameLength];
            size_t length = static_cast<size_t>(end - step);
            usable = length < kKeyNameLength && (!named || AppendText(name, capacity, L"\\"));
            if (usable) {
                wmemcpy(stepText, step, length);
                stepText[length] = L'\0';
                usable = AppendText(name, capacity, stepText);
            }
            named = true;
        }
        step = *end == L'\0' ? end : end + 1;
    }
    if (!usable || !named) {
        if (capacity > 0)
            name[0] = L'\0';
        return false;
    }
    return true;
}
template <size_t N> bool SuiteKeyName(const wchar_t* piece, wchar_t (&name)[N])
{
    return SuiteKeyName(piece, name, N);
}

}  // namespace

void DeleteRegistrySubtree(const wchar_t* path)
{
    if (path)
        EmptyRegistryKey(HKEY_LOCAL_MACHINE, path, kKeyAccess);
}

Outcome CleanPrintDriverRegistry(const SuiteModelList& models)
{
    Outcome outcome = NothingThere();
    ScopedKey driverKey;
    if (OpenRegistryKey(HKEY_LOCAL_MACHINE, kDriverKeyPath, kKeyAccess, driverKey)) {
        wchar_t driverPath[kKeyPathLength];
        WalkSubkeys(driverKey.get(), SubkeyWalkEnd::AtFirstUnreadable, [&](const wchar_t* name) {
            bool deleted = false;
            ScopedKey driver;
            if (KeyNameMatchesModel(name, models)) {
                // A cut path would name another key, whose subkeys would decide this one's fate.
                if (!BuildSubkeyPath(driverPath, kKeyPathLength, kDriverKeyPath, name)) {
                    Trace(kTraceKeyPathTooLong);
                    Trace(name);
                    NoteNotRemoved(outcome, name, ERROR_FILENAME_EXCED_RANGE);
                } else if (OpenRegistryKey(HKEY_LOCAL_MACHINE, driverPath, kKeyAccess, driver)) {
                    bool empty = HasNoSubkeys(driver.get());
                    driver.Close();
                    // One with subkeys of its own stays as meant, uncounted.
                    if (empty)
                        deleted = DeleteKeyWithoutSubkeys(driverKey.get(), name, outcome) == ERROR_SUCCESS;
                }
            }
            return deleted ? SubkeyWalkStep::FromFirst : SubkeyWalkStep::Next;
        });
    }
    return outcome;
}

Outcome CleanPrintersRegistry(HKEY root, const wchar_t* keyPath, const SuiteModelList& models)
{
    Outcome outcome = NothingThere();
    ScopedKey printersKey;
    if (root && keyPath && OpenRegistryKey(root, keyPath, kKeyAccess, printersKey)) {
        wchar_t printerPath[kKeyPathLength];
        WalkSubkeys(printersKey.get(), SubkeyWalkEnd::AtFirstUnreadable, [&](const wchar_t* name) {
            bool deleted = false;
            if (KeyNameMatchesModel(name, models)) {
                // Emptied under the root it lies in, and never through a cut path: that would
                // empty another printer's key. The delete names the key whole, and leaves a key
                // that still has subkeys.
                if (BuildSubkeyPath(printerPath, kKeyPathLength, keyPath, name)) {
                    EmptyRegistryKey(root, printerPath, kKeyAccess);
                } else {
                    Trace(kTraceKeyPathTooLong);
                    Trace(name);
                }
                LSTATUS answer = RegDeleteKeyW(printersKey.get(), name);
                NoteDeletion(outcome, name, static_cast<DWORD>(answer));
                deleted = answer == ERROR_SUCCESS;
            }
            return deleted ? SubkeyWalkStep::FromFirst : SubkeyWalkStep::Next;
        });
    }
    return outcome;
}

Outcome DeleteSuiteUserKey()
{
    return DeleteSuiteUserKeyBelow(HKEY_CURRENT_USER);
}

Outcome DeleteSuiteUserKeyBelow(HKEY userRoot)
{
    Outcome outcome = NothingThere(kNothingToDo);
    int& result = outcome.code;
    wchar_t piece[kKeyNameLength] = {};
    QueryNodeText(kSetupFolderPiecesPath, piece);
    ScopedKey softwareKey;
    if (OpenRegistryKey(userRoot, kUserSoftwareKeyPath, kKeyAccess, softwareKey)) {
        wchar_t suiteKeyName[kKeyNameLength];
        if (SuiteKeyName(piece, suiteKeyName)) {
            DeleteKeyWithoutSubkeys(softwareKey.get(), suiteKeyName, outcome);  // fails while the key has subkeys: it stays
            result = kDone;
        }
    }
    return outcome;
}

Outcome DeleteMonitorAutostart()
{
    Outcome outcome = NothingThere(kNothingToDo);
    int& result = outcome.code;
    wchar_t valueName[kValueNameLength] = {};
    QueryNodeText(kSetupMonitorAutostartPath, valueName);
    ScopedKey runKey;
    // An empty name would delete the Run key's default value.
    if (valueName[0] != L'\0' && OpenRegistryKey(HKEY_LOCAL_MACHINE, kRunKeyPath, kKeyAccess, runKey)) {
        // Absent already: nothing to do.
        NoteDeletion(outcome, valueName, static_cast<DWORD>(RegDeleteValueW(runKey.get(), valueName)));
        result = kDone;
    }
    return outcome;
}

Outcome DeleteWow64SuiteKeys(const wchar_t* softwareKeyPath)
{
    Outcome outcome = NothingThere(kNothingToDo);
    int& result = outcome.code;
    SetupItemList pieces;
    QuerySiblingList(kSetupFolderPiecesPath, kSetupNoAttribute, pieces);
    wchar_t firstName[kKeyNameLength];
    wchar_t secondName[kKeyNameLength];
    const bool named = pieces.size() >= 2 && SuiteKeyName(pieces[0].text, firstName) &&
                       SuiteKeyName(pieces[1].text, secondName);
    wchar_t suitePath[kWow64KeyPathLength];
    ScopedKey suiteKey;
    if (softwareKeyPath && softwareKeyPath[0] != L'\0' && named &&
        BuildSubkeyPath(suitePath, kWow64KeyPathLength, softwareKeyPath, firstName) &&
        OpenRegistryKey(HKEY_LOCAL_MACHINE, suitePath, kKeyAccess, suiteKey)) {
        DeleteKeyWithoutSubkeys(suiteKey.get(), secondName, outcome);
        suiteKey.Close();
        if (OpenRegistryKey(HKEY_LOCAL_MACHINE, suitePath, kKeyAccess, suiteKey)) {
            suiteKey.Close();
            result = kDone;
        } else {
            ScopedKey softwareKey;
            if (OpenRegistryKey(HKEY_LOCAL_MACHINE, softwareKeyPath, kKeyAccess, softwareKey)) {
                DeleteKeyWithoutSubkeys(softwareKey.get(), firstName, outcome);
                result = kDone;
            }
        }
    }
    return outcome;
}
