/*
 * Compares the executable's folder, three levels up, with the system directory.
 */
#include "app/installed_place.h"

#include "base/bounded_text.h"

#include <cwchar>

bool RunsFromInstalledLocation(HINSTANCE instance)
{
    wchar_t path[1024] = {};
    if (GetModuleFileNameW(instance, path, 1024) == 0)
        path[0] = L'\0';
    path[1023] = L'\0';
    // The file name, then three folders.
    for (int level = 0; level < 4; ++level)
        DropLastComponent(path);

    wchar_t systemFolder[1024] = {};
    // Without a system directory the answer is false, even for an empty path.
    if (GetSystemDirectoryW(systemFolder, 1024) == 0)
        return false;
    return _wcsicmp(path, systemFolder) == 0;
}
