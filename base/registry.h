// Registry keys and values: opening with the caller's rights, subkey paths that are used only
// when whole, string values, and the two ways a subtree goes (emptied below a key that stays,
// or deleted with the key). A key that is not there is a normal answer, never an error.
#pragma once

#include <windows.h>

#include <cstddef>

#include "base/handle_guards.h"

// Opens root\path with `access` into `key`; false when it cannot be opened (absent or refused).
bool OpenRegistryKey(HKEY root, const wchar_t* path, REGSAM access, ScopedKey& key);

// parent\name in path; false when it would not fit whole: a cut path names another key, so a
// caller never acts on it.
bool BuildSubkeyPath(wchar_t* path, size_t capacity, const wchar_t* parent, const wchar_t* name);

// True when the key has no subkey (names up to 259 characters are read).
bool HasNoSubkeys(HKEY key);

// The number of subkeys; false when it cannot be read.
bool ReadSubkeyCount(HKEY key, DWORD& count);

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
// empty path (the root itself).
bool DeleteRegistryKeyTree(HKEY root, wchar_t* path, size_t capacity);
