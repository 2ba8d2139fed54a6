/*
 * Checks path text without changing it. A step is a run of characters between backslashes or
 * slashes, and the dot, blank and folder-piece rules look at each step through ForEachStep,
 * reading the text in place.
 */
#include "base/path_steps.h"

#include <cwchar>

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool IsAbsoluteDrivePath(const wchar_t* path)
{
    return ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) && path[1] == L':' &&
           IsSeparator(path[2]);
}

bool IsDotStep(const wchar_t* begin, const wchar_t* end)
{
    bool hasDot = false;
    // Any other character, a letter included, makes the step a name: "..a" is not a dot step,
    // while "." and ". ." are; a step of spaces only has no dot and is false.
    for (const wchar_t* c = begin; c != end; ++c) {
        if (*c == L'.')
            hasDot = true;
        else if (*c != L' ')
            return false;
    }
    return hasDot;
}

bool IsBlankStep(const wchar_t* begin, const wchar_t* end)
{
    bool blank = true;
    for (const wchar_t* c = begin; c != end && blank; ++c)
        blank = *c == L' ';
    return blank;
}

bool HasDotStep(const wchar_t* path)
{
    bool found = false;
    ForEachStep(path, [&](const wchar_t* begin, const wchar_t* end) {
        found = IsDotStep(begin, end);
        return !found;
    });
    return found;
}

bool IsUsableFolderPiece(const wchar_t* piece)
{
    bool named = false;
    bool climbs = false;
    ForEachStep(piece, [&](const wchar_t* begin, const wchar_t* end) {
        if (IsDotStep(begin, end))
            climbs = true;
        else if (!IsBlankStep(begin, end))
            named = true;
        return !climbs;
    });
    return named && !climbs;
}

bool IsFolderPieceBelowBase(const wchar_t* piece)
{
    return piece[0] == L'\\' && IsUsableFolderPiece(piece);
}

bool IsPlainFileName(const wchar_t* name)
{
    bool separator = false;
    for (const wchar_t* c = name; *c != L'\0'; ++c)
        separator = separator || IsSeparator(*c);
    // With no separator the whole name is one step, so the dot test covers all of it: ".." is
    // refused, "a.b" is kept.
    return name[0] != L'\0' && !separator && !IsDotStep(name, name + wcslen(name));
}
