#include "print/print_registry.h"

#include "base/bounded_text.h"
#include "base/trace.h"
#include "setup/setup_description.h"

#include <cwchar>

const wchar_t kPrintersKeyPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
const wchar_t kWow64SoftwareKeyPath[] = L"SOFTWARE\\Wow6432Node";

namespace {

const wchar_t kDriverKeyPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3";
const wchar_t kUserSoftwareKeyPath[] = L"Software";
const wchar_t kRunKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

const wchar_t kFolderPiecePath[] = L"/SERTUP_INFO/CreateFolder/Folder/Dir";
const wchar_t kMonitorAutostartPath[] = L"/SERTUP_INFO/CreateFolder/monitorkey";

constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE;  // 0x2001F

constexpr size_t kKeyNameLength = 260;
constexpr size_t kKeyPathLength = 260;
constexpr size_t kWow64KeyPathLength = 128;
// The monitorkey text as the setup description gives it (its own limit is 1023 characters).
constexpr size_t kValueNameLength = 1024;

constexpr int kDone = 0;
constexpr int kNothingToDo = 3;

constexpr wchar_t kTraceKeyPathTooLong[] = L"Registry key path too long, key passed over:";

bool KeyNameMatchesModel(const wchar_t* keyName, const SuiteModelList& models)
{
    for (const SuiteModel& model : models) {
        if (model.name[0] != L'\0' && wcsstr(keyName, model.name) != nullptr)
            return true;
    }
    return false;
}

bool HasNoSubkeys(HKEY key)
{
    wchar_t name[kKeyNameLength];
    return RegEnumKeyW(key, 0, name, kKeyNameLength) == ERROR_NO_MORE_ITEMS;
}

// parent\name in path; false when it did not fit, for the callers that must not act on the
// cut path (it would name another key).
bool BuildSubkeyPath(wchar_t* path, size_t capacity, const wchar_t* parent, const wchar_t* name)
{
    return CopyText(path, capacity, parent) && AppendText(path, capacity, L"\\") &&
           AppendText(path, capacity, name);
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

// Deletes everything below root\path and keeps the key itself. After a delete, or after a
// subkey has been emptied, the walk starts again at index 0 (the remaining subkeys moved up);
// a subkey that stays as it was is passed over, so the walk always ends.
void EmptyKey(HKEY root, const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, kKeyAccess, &key) == ERROR_SUCCESS) {
        wchar_t name[kKeyNameLength];
        wchar_t childPath[kKeyPathLength];
        DWORD index = 0;
        while (RegEnumKeyW(key, index, name, kKeyNameLength) == ERROR_SUCCESS) {
            bool changed = false;
            HKEY child = nullptr;
            if (BuildSubkeyPath(childPath, kKeyPathLength, path, name) &&
                RegOpenKeyExW(root, childPath, 0, kKeyAccess, &child) == ERROR_SUCCESS) {
                if (HasNoSubkeys(child)) {
                    RegCloseKey(child);
                    child = nullptr;
                    changed = RegDeleteKeyW(key, name) == ERROR_SUCCESS;
                } else {
                    EmptyKey(root, childPath);
                    changed = HasNoSubkeys(child);  // deleted on the next visit
                }
                if (child)
                    RegCloseKey(child);
            }
            index = changed ? 0 : index + 1;
        }
        RegCloseKey(key);
    }
}

}  // namespace

void DeleteRegistrySubtree(const wchar_t* path)
{
    if (path)
        EmptyKey(HKEY_LOCAL_MACHINE, path);
}

void CleanPrintDriverRegistry(const SuiteModelList& models)
{
    HKEY driverKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverKeyPath, 0, kKeyAccess, &driverKey) == ERROR_SUCCESS) {
        wchar_t name[kKeyNameLength];
        wchar_t driverPath[kKeyPathLength];
        DWORD index = 0;
        while (RegEnumKeyW(driverKey, index, name, kKeyNameLength) == ERROR_SUCCESS) {
            bool deleted = false;
            HKEY driver = nullptr;
            if (KeyNameMatchesModel(name, models)) {
                // A cut path would name another key, whose subkeys would decide this one's fate.
                if (!BuildSubkeyPath(driverPath, kKeyPathLength, kDriverKeyPath, name)) {
                    Trace(kTraceKeyPathTooLong);
                    Trace(name);
                } else if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, driverPath, 0, kKeyAccess, &driver) == ERROR_SUCCESS) {
                    bool empty = HasNoSubkeys(driver);
                    RegCloseKey(driver);
                    driver = nullptr;
                    if (empty)
                        deleted = RegDeleteKeyW(driverKey, name) == ERROR_SUCCESS;
                }
            }
            index = deleted ? 0 : index + 1;
        }
        RegCloseKey(driverKey);
        driverKey = nullptr;
    }
}

void CleanPrintersRegistry(HKEY root, const wchar_t* keyPath, const SuiteModelList& models)
{
    HKEY printersKey = nullptr;
    if (root && keyPath && RegOpenKeyExW(root, keyPath, 0, kKeyAccess, &printersKey) == ERROR_SUCCESS) {
        wchar_t name[kKeyNameLength];
        wchar_t printerPath[kKeyPathLength];
        DWORD index = 0;
        while (RegEnumKeyW(printersKey, index, name, kKeyNameLength) == ERROR_SUCCESS) {
            bool deleted = false;
            if (KeyNameMatchesModel(name, models)) {
                // Emptied under the root it lies in, and never through a cut path: that would
                // empty another printer's key. The delete names the key whole, and leaves a key
                // that still has subkeys.
                if (BuildSubkeyPath(printerPath, kKeyPathLength, keyPath, name)) {
                    EmptyKey(root, printerPath);
                } else {
                    Trace(kTraceKeyPathTooLong);
                    Trace(name);
                }
                deleted = RegDeleteKeyW(printersKey, name) == ERROR_SUCCESS;
            }
            index = deleted ? 0 : index + 1;
        }
        RegCloseKey(printersKey);
        printersKey = nullptr;
    }
}

int DeleteSuiteUserKey()
{
    int result = kNothingToDo;
    wchar_t piece[kKeyNameLength] = {};
    QueryNodeText(kFolderPiecePath, piece);
    HKEY softwareKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kUserSoftwareKeyPath, 0, kKeyAccess, &softwareKey) == ERROR_SUCCESS) {
        wchar_t suiteKeyName[kKeyNameLength];
        if (SuiteKeyName(piece, suiteKeyName)) {
            RegDeleteKeyW(softwareKey, suiteKeyName);  // fails while the key has subkeys: it stays
            result = kDone;
        }
        RegCloseKey(softwareKey);
    }
    return result;
}

int DeleteMonitorAutostart()
{
    int result = kNothingToDo;
    wchar_t valueName[kValueNameLength] = {};
    QueryNodeText(kMonitorAutostartPath, valueName);
    HKEY runKey = nullptr;
    // An empty name would delete the Run key's default value.
    if (valueName[0] != L'\0' &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKeyPath, 0, kKeyAccess, &runKey) == ERROR_SUCCESS) {
        RegDeleteValueW(runKey, valueName);  // absent already: nothing to do
        RegCloseKey(runKey);
        result = kDone;
    }
    return result;
}

int DeleteWow64SuiteKeys(const wchar_t* softwareKeyPath)
{
    int result = kNothingToDo;
    SetupItemList pieces;
    QuerySiblingList(kFolderPiecePath, "", pieces);
    wchar_t firstName[kKeyNameLength];
    wchar_t secondName[kKeyNameLength];
    const bool named = pieces.size() >= 2 && SuiteKeyName(pieces[0].text, firstName) &&
                       SuiteKeyName(pieces[1].text, secondName);
    wchar_t suitePath[kWow64KeyPathLength];
    HKEY suiteKey = nullptr;
    if (softwareKeyPath && softwareKeyPath[0] != L'\0' && named &&
        BuildSubkeyPath(suitePath, kWow64KeyPathLength, softwareKeyPath, firstName) &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, suitePath, 0, kKeyAccess, &suiteKey) == ERROR_SUCCESS) {
        RegDeleteKeyW(suiteKey, secondName);
        RegCloseKey(suiteKey);
        suiteKey = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, suitePath, 0, kKeyAccess, &suiteKey) == ERROR_SUCCESS) {
            RegCloseKey(suiteKey);
            result = kDone;
        } else {
            HKEY softwareKey = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, softwareKeyPath, 0, kKeyAccess, &softwareKey) == ERROR_SUCCESS) {
                RegDeleteKeyW(softwareKey, firstName);
                RegCloseKey(softwareKey);
                result = kDone;
            }
        }
    }
    return result;
}
