/*
 * Derives the build's output folders from the running test executable's location, two folder
 * levels below build.
 */
#include "build_folders.h"

#include "places.h"

std::wstring ShipFolder()
{
    // build/tests/<test>/<test>.exe -> build/out
    std::wstring folder = ExecutableFolder();  // ends with a backslash
    // With C:\b\build\tests\t\, the trailing backslash goes and the cuts give C:\b\build\tests,
    // then C:\b\build, so the result is C:\b\build\out.
    folder.pop_back();
    folder = folder.substr(0, folder.rfind(L'\\'));
    folder = folder.substr(0, folder.rfind(L'\\'));
    return folder + L"\\out";
}

std::wstring ToolsFolder() { return ShipFolder() + L"\\tools"; }
