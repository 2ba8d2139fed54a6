/*
 * Bounded copy and append of wide text, plus path splitting at the last backslash; CopyText
 * empties dst and reuses AppendText, which finds the current end before copying.
 */
#include "bounded_text.h"

#include <cwchar>

bool CopyText(wchar_t* dst, size_t capacity, const wchar_t* src)
{
    if (!dst || capacity == 0)
        return false;
    dst[0] = L'\0';
    return AppendText(dst, capacity, src);
}

bool AppendText(wchar_t* dst, size_t capacity, const wchar_t* src)
{
    if (!dst || capacity == 0)
        return false;
    size_t used = 0;
    // Scans at most capacity characters, so an unterminated dst is never read past its end.
    while (used < capacity && dst[used] != L'\0')
        ++used;
    if (used == capacity) {  // unterminated on entry: terminate at the last place
        dst[capacity - 1] = L'\0';
        return false;
    }
    if (src) {
        // Keeps one place for the terminator: with capacity 4 and dst empty, "abcdef" yields "abc"
        // and returns false.
        while (used + 1 < capacity && *src != L'\0')
            dst[used++] = *src++;
    }
    dst[used] = L'\0';
    return !src || *src == L'\0';
}

const wchar_t* FileNamePart(const wchar_t* path)
{
    if (!path)
        return L"";
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

void KeepFolderPart(wchar_t* path)
{
    if (!path)
        return;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash)
        slash[1] = L'\0';
    else
        path[0] = L'\0';
}

bool DropLastComponent(wchar_t* path)
{
    if (!path)
        return false;
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) {
        path[0] = L'\0';
        return false;
    }
    *slash = L'\0';
    return true;
}
