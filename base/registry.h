// Registry keys and values: opening with the caller's rights, subkey paths that are used only
// when whole, string values, the one walk over a key's subkeys, and the two ways a subtree goes
// (emptied below a key that stays, or deleted with the key). A key that is not there is a
// normal answer, never an error.
#pragma once

#include <windows.h>

#include <cstddef>

#include "base/handle_guards.h"

struct Outcome;

// Opens root\path with `access` into `key`; false when it cannot be opened (absent or refused).
bool OpenRegistryKey(HKEY root, const wchar_t* path, REGSAM access, ScopedKey& key);

// parent\name in path; false when it would not fit whole: a cut path names another key, so a
// caller never acts on it.
bool BuildSubkeyPath(wchar_t* path, size_t capacity, const wchar_t* parent, const wchar_t* name);

// True when the key has no subkey (names up to 259 characters are read).
bool HasNoSubkeys(HKEY key);

// The number of subkeys; false when it cannot be read.
bool ReadSubkeyCount(HKEY key, DWORD& count);

// Subkey names as the walk hands them over: up to 260 characters (the registry's own limit is 255).
inline constexpr size_t kSubkeyNameCapacity = 261;

// What a visit of one subkey asks of the walk.
enum class SubkeyWalkStep {
    Next,       // on to the following subkey
    FromFirst,  // back to the first subkey: the visit deleted or emptied one, and the others moved up
    Stop,       // the walk is over
};

// When a walk ends, besides a visit's Stop. A visit that answers FromFirst states itself why
// the walk still ends (the subkey it deleted, or one it passes over next time).
enum class SubkeyWalkEnd {
    AtFirstUnreadable,  // at the first subkey whose name cannot be read, the end of the list included
    AtListEnd,          // when Windows reports no more subkeys; a name that cannot be read is passed over
    AfterCountAtStart,  // after as many subkeys as the key had when the walk began (read first:
                        // no walk when it cannot be read); a name that cannot be read is passed over
};

// The name of the subkey at `index`, as RegEnumKeyExW answers.
LSTATUS ReadSubkeyName(HKEY key, DWORD index, wchar_t (&name)[kSubkeyNameCapacity]);

// Walks the subkeys of `key` from the first, by index, calling visit(const wchar_t* name) for
// each one read, whose answer moves the walk on; `end` says when it is over. False when it did
// not start (AfterCountAtStart and the count cannot be read).
template <typename Visit> bool WalkSubkeys(HKEY key, SubkeyWalkEnd end, Visit&& visit);

// Reads a string value (REG_SZ or REG_EXPAND_SZ; `type` tells which) into `text`, always
// terminated, asking for at most `bytes` bytes of data: a caller sizes `text` one character
// above that. False, with an empty text, for a missing value, another type or longer data.
bool ReadStringValue(HKEY key, const wchar_t* name, DWORD bytes, wchar_t* text, size_t capacity, DWORD& type);

// Deletes everything below root\path and keeps the key itself; every key is opened with
// `access`. After a delete, or after a subkey has been emptied, the walk starts again at the
// first subkey (the others moved up); a subkey that stays as it was is passed over, so the walk
// always ends.
void EmptyRegistryKey(HKEY root, const wchar_t* path, REGSAM access);

// Depth-first removal of root\path (path is a buffer of `capacity` characters that the walk
// extends and restores; keys are opened for reading only). The walk ends at the first subkey
// that cannot be deleted. True when the key is gone afterwards or did not exist; false for an
// empty path (the root itself). `refusal`, when given, receives the registry's answer that kept
// the key.
bool DeleteRegistryKeyTree(HKEY root, wchar_t* path, size_t capacity, LSTATUS* refusal = nullptr);

// Deletes parent\name (a key without subkeys goes; one with subkeys stays, as the registry
// keeps it), and counts it in `outcome`: gone is removed, absent is nothing there, a key that
// still has subkeys is kept as meant and not counted, any other refusal leaves it not removed
// with the registry's answer. Returns that answer.
LSTATUS DeleteKeyWithoutSubkeys(HKEY parent, const wchar_t* name, Outcome& outcome);

template <typename Visit> bool WalkSubkeys(HKEY key, SubkeyWalkEnd end, Visit&& visit)
{
    DWORD count = 0;
    if (end == SubkeyWalkEnd::AfterCountAtStart && !ReadSubkeyCount(key, count))
        return false;
    DWORD index = 0;
    bool going = end != SubkeyWalkEnd::AfterCountAtStart || index < count;
    while (going) {
        wchar_t name[kSubkeyNameCapacity] = {};
        LSTATUS status = ReadSubkeyName(key, index, name);
        SubkeyWalkStep step = SubkeyWalkStep::Next;
        if (status == ERROR_SUCCESS)
            step = visit(static_cast<const wchar_t*>(name));
        else if (end == SubkeyWalkEnd::AtFirstUnreadable ||
                 (end == SubkeyWalkEnd::AtListEnd && status == ERROR_NO_MORE_ITEMS))
            step = SubkeyWalkStep::Stop;
        index = step == SubkeyWalkStep::FromFirst ? 0 : index + 1;
        going = step != SubkeyWalkStep::Stop && (end != SubkeyWalkEnd::AfterCountAtStart || index < count);
    }
    return true;
}
