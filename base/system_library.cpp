/*
 * Loads a library only by its full system-directory path, never through the search path.
 */
#include "base/system_library.h"

#include "base/bounded_text.h"

namespace {

constexpr size_t kLibraryPathCapacity = MAX_PATH;

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* fileName)
{
    HMODULE library = nullptr;
    wchar_t path[kLibraryPathCapacity] = {};
    UINT length = GetSystemDirectoryW(path, kLibraryPathCapacity);
    // A length at or past the capacity means the directory path did not fit.
    if (fileName != nullptr && fileName[0] != L'\0' && length != 0 && length < kLibraryPathCapacity &&
        AppendText(path, L"\\") && AppendText(path, fileName))
        library = LoadLibraryW(path);
    return library;
}
