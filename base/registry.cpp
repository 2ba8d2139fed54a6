/*
 * Works on registry keys through ScopedKey handles and the WalkSubkeys template. EmptyRegistryKey
 * and DeleteRegistryKeyTree both recurse, and after each deletion they walk again from the first
 * subkey, because a deletion shifts the indexes of the others. DeleteRegistryKeyTree builds each
 * child's path in the caller's buffer and cuts it back afterwards, while EmptyRegistryKey builds
 * it in a local buffer. Only DeleteKeyWithoutSubkeys counts into an Outcome.
 */
#include "base/registry.h"

#include "base/bounded_text.h"
#include "base/outcome.h"
#include "base/trace.h"

#include <cwchar>

namespace {

// The keys that EmptyRegistryKey walks below its key: paths up to 259 characters.
constexpr size_t kEmptyKeyPathCapacity = 260;

// Followed by the key path, as a second line.
constexpr wchar_t kTraceKeyPathTooLong[] = L"Not deleted, the key path is too long:";

void TraceKeyPathTooLong(const wchar_t* path)
{
    Trace(kTraceKeyPathTooLong);
    Trace(path);
}

}  // namespace

bool OpenRegistryKey(HKEY root, const wchar_t* path, REGSAM access, ScopedKey& key)
{
    return RegOpenKeyExW(root, path, 0, access, key.receive()) == ERROR_SUCCESS;
}

bool BuildSubkeyPath(wchar_t* path, size_t capacity, const wchar_t* parent, const wchar_t* name)
{
    // False as soon as one piece does not fit, so a caller never goes on with an unfinished path.
    return CopyText(path, capacity, parent) && AppendText(path, capacity, L"\\") &&
           AppendText(path, capacity, name);
}

bool HasNoSubkeys(HKEY key)
{
    wchar_t name[kEmptyKeyPathCapacity];
    // Only index 0 is asked for. No subkey at all answers ERROR_NO_MORE_ITEMS; a first subkey
    // whose name does not fit answers another error and so counts as a subkey.
    return RegEnumKeyW(key, 0, name, kEmptyKeyPathCapacity) == ERROR_NO_MORE_ITEMS;
}

LSTATUS ReadSubkeyName(HKEY key, DWORD index, wchar_t (&name)[kSubkeyNameCapacity])
{
    DWORD nameLength = kSubkeyNameCapacity;
    return RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
}

bool ReadSubkeyCount(HKEY key, DWORD& count)
{
    count = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS;
}

bool ReadStringValue(HKEY key, const wchar_t* name, DWORD bytes, wchar_t* text, size_t capacity, DWORD& type)
{
    type = REG_NONE;
    DWORD size = bytes;
    // The buffer must hold more than `bytes` so the terminator fits after the largest data asked
    // for: with capacity 261 and 520 bytes, 522 > 520, and index 260 stays free.
    bool read = capacity * sizeof(wchar_t) > bytes &&
                RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
                (type == REG_SZ || type == REG_EXPAND_SZ);
    if (read)
        text[size / sizeof(wchar_t)] = L'\0';
    else if (capacity > 0)
        text[0] = L'\0';
    return read;
}

void EmptyRegistryKey(HKEY root, const wchar_t* path, REGSAM access)
{
    ScopedKey key;
    if (OpenRegistryKey(root, path, access, key)) {
        wchar_t childPath[kEmptyKeyPathCapacity];
        // A subkey whose name cannot be read ends the walk, and the subkeys after it stay.
        WalkSubkeys(key.get(), SubkeyWalkEnd::AtFirstUnreadable, [&](const wchar_t* name) {
            bool changed = false;
            ScopedKey child;
            if (BuildSubkeyPath(childPath, kEmptyKeyPathCapacity, path, name) &&
                OpenRegistryKey(root, childPath, access, child)) {
                if (HasNoSubkeys(child.get())) {
                    child.Close();
                    changed = RegDeleteKeyW(key.get(), name) == ERROR_SUCCESS;
                } else {
                    EmptyRegistryKey(root, childPath, access);
                    // Emptying a child does not delete it. If it is left without subkeys, the walk
                    // restarts and the next visit deletes it; a child that still has subkeys
                    // answers Next, so the walk moves past it and ends.
                    changed = HasNoSubkeys(child.get());  // deleted on the next visit
                }
            }
            return changed ? SubkeyWalkStep::FromFirst : SubkeyWalkStep::Next;
        });
    }
}

bool DeleteRegistryKeyTree(HKEY root, wchar_t* path, size_t capacity, LSTATUS* refusal)
{
    bool gone = false;
    // An empty path names the root itself, which is never deleted here.
    if (path == nullptr || path[0] == L'\0' || capacity == 0) {
        gone = false;
    } else if (RegDeleteKeyW(root, path) == ERROR_SUCCESS) {
        gone = true;
    } else {
        ScopedKey key;
        LSTATUS opened = RegOpenKeyExW(root, path, 0, KEY_READ, key.receive());
        // A key that is not there counts as gone. Any other failure to open is passed back through
        // refusal and leaves gone false.
        gone = opened == ERROR_FILE_NOT_FOUND;
        if (!gone && opened != ERROR_SUCCESS && refusal != nullptr)
            *refusal = opened;
        if (opened == ERROR_SUCCESS) {
            const size_t entryLength = wcslen(path);
            // Adds one backslash unless the path already ends in one, so that child names follow
            // the stem directly. When it does not fit, the failure is traced and no subkey is
            // walked, but the key's own delete is still tried.
            bool going = path[entryLength - 1] == L'\\' || AppendText(path, capacity, L"\\");
            if (!going)
                TraceKeyPathTooLong(path);
            const size_t stemLength = wcslen(path);
            wchar_t lastGone[kSubkeyNameCapacity] = {};
            // Always the first subkey: each one deleted moves the next one up.
            if (going) {
                WalkSubkeys(key.get(), SubkeyWalkEnd::AtFirstUnreadable, [&](const wchar_t* name) {
                    // A subkey reported gone that is still listed first would be visited for ever.
                    bool deleted = _wcsicmp(name, lastGone) != 0;
                    if (deleted && !AppendText(path, capacity, name)) {
                        TraceKeyPathTooLong(path);
                        deleted = false;
                    }
                    // The recursion extends the same buffer; cutting at stemLength puts it back to
                    // "parent\" for the next child.
                    deleted = deleted && DeleteRegistryKeyTree(root, path, capacity);
                    CopyText(lastGone, name);
                    path[stemLength] = L'\0';
                    // A child that could not be deleted stops the walk; the delete of this key
                    // then fails and reports its refusal.
                    return deleted ? SubkeyWalkStep::FromFirst : SubkeyWalkStep::Stop;
                });
            }
            // Drops the added backslash, so the caller gets its path back exactly as it was before
            // the key's own delete.
            path[entryLength] = L'\0';
            key.Close();
            LSTATUS deleted = RegDeleteKeyW(root, path);
            gone = deleted == ERROR_SUCCESS;
            if (!gone && refusal != nullptr)
                *refusal = deleted;
        }
    }
    return gone;
}

LSTATUS DeleteKeyWithoutSubkeys(HKEY parent, const wchar_t* name, Outcome& outcome)
{
    LSTATUS deleted = RegDeleteKeyW(parent, name);
    if (deleted == ERROR_SUCCESS) {
        NoteRemoved(outcome);
    } else if (deleted != ERROR_FILE_NOT_FOUND) {
        // Asked only once the delete failed: a key that still holds subkeys stays as meant.
        ScopedKey key;
        bool keptWithSubkeys = OpenRegistryKey(parent, name, KEY_READ, key) && !HasNoSubkeys(key.get());
        // A key that cannot be opened to check, for example when access is denied, also counts as
        // not removed, with the delete's own error.
        if (!keptWithSubkeys)
            NoteNotRemoved(outcome, name, static_cast<DWORD>(deleted));
    }
    return deleted;
}
