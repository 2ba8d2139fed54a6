// Bounded UTF-16 text in fixed-size arrays: every copy and append stops at the array's
// capacity (text cut, always terminated, never overrun).
#pragma once

#include <cstddef>

// Copies src into dst (capacity in characters, terminator included). A null src copies "".
// Returns true when the whole text fit, false when it was cut: a caller that must never use a
// cut path or name tests the result and skips the item.
bool CopyText(wchar_t* dst, size_t capacity, const wchar_t* src);

// Appends src to the text already in dst, within the same capacity; true when all of it fit.
bool AppendText(wchar_t* dst, size_t capacity, const wchar_t* src);

template <size_t N> inline bool CopyText(wchar_t (&dst)[N], const wchar_t* src) { return CopyText(dst, N, src); }
template <size_t N> inline bool AppendText(wchar_t (&dst)[N], const wchar_t* src) { return AppendText(dst, N, src); }

// The part after the last backslash, or the whole text when it has none.
const wchar_t* FileNamePart(const wchar_t* path);

// Cuts the text just after its last backslash (keeps the folder and its backslash);
// a text without a backslash becomes empty.
void KeepFolderPart(wchar_t* path);

// Cuts the text at its last backslash (drops the backslash and what follows);
// returns false, leaving the text empty, when there is no backslash.
bool DropLastComponent(wchar_t* path);
