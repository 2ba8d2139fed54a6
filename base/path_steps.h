#pragma once
// The steps of paths and path pieces taken from the setup description, and the rules that keep
// a piece or a file name below the folder it is joined to.
#include <cstddef>

bool IsSeparator(wchar_t c);

// "X:\..." (or "X:/..."): the only form that names the same place whatever the current folder.
bool IsAbsoluteDrivePath(const wchar_t* path);

// A step made only of dots (and the spaces Windows drops after them): ".", "..", ". .".
bool IsDotStep(const wchar_t* begin, const wchar_t* end);

// A step made only of spaces names no folder (Windows drops them).
bool IsBlankStep(const wchar_t* begin, const wchar_t* end);

// Calls visit(begin, end) for every non-empty step between separators; stops when it says so.
template <class Visit> void ForEachStep(const wchar_t* path, Visit visit)
{
    const wchar_t* begin = path;
    for (const wchar_t* c = path;; ++c) {
        if (*c == L'\0' || IsSeparator(*c)) {
            if (c != begin && !visit(begin, c))
                return;
            if (*c == L'\0')
                return;
            begin = c + 1;
        }
    }
}

bool HasDotStep(const wchar_t* path);

// A folder piece names a folder, or a folder and folders below it ("\Vellix\Suite"), below
// whatever it is appended to: it holds at least one name and never steps up. Refused: an empty
// piece, one made only of backslashes (both would name the base itself), and a climbing one.
bool IsUsableFolderPiece(const wchar_t* piece);

// A folder text appended directly to a base folder stays below it: it is a usable piece that
// begins with a backslash (without one it would name a neighbour of the base: "Program FilesX").
bool IsFolderPieceBelowBase(const wchar_t* piece);

// A file name stays in the folder it is joined to: not empty, no separator, not a dot step.
bool IsPlainFileName(const wchar_t* name);
