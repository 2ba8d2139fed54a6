// The prefix as install-standins.sh leaves it: Wine loads our libraries instead of its own,
// Uninstall.exe is told that it runs on Windows 10, and nothing of this reaches the shipment.
#include "platform_state.h"
#include "standin_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

const wchar_t* const kStandins[] = {L"newdev.dll", L"cfgmgr32.dll", L"printui.dll"};

TEST(StandinInstallation, WineLoadsTheStandinsFromTheSystemFolder)
{
    for (const wchar_t* name : kStandins) {
        EXPECT_EQ(L"native,builtin", ReadStringValue(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides",
                                                     std::wstring(name, wcslen(name) - 4).c_str()))
            << Narrow(name);
        HMODULE module = LoadLibraryW(name);
        ASSERT_NE(nullptr, module) << Narrow(name);
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(module, path, MAX_PATH);
        EXPECT_EQ(0, _wcsicmp(path, (SystemFolder() + L"\\" + name).c_str())) << Narrow(path);
        EXPECT_FALSE(IsWineBuiltin(module))
            << Narrow(name) << " is Wine's own: run the tests through tools/run-tests.sh, which installs the stand-ins";
        FreeLibrary(module);
    }
}

TEST(StandinInstallation, UninstallExeIsToldWindows10Workstation)
{
    EXPECT_EQ(L"win10", ReadStringValue(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\Uninstall.exe", L"Version"));

    // The program's classification, with the program's manifest, under the program's name:
    // Windows 10 workstation is code 19.
    const std::wstring probe = ExecutableFolder() + L"version_probe\\Uninstall.exe";
    EXPECT_EQ(19, RunAndWait(probe, L"\"" + probe + L"\""));

    // The setting follows the program's name: the same program under another name is not told so.
    ScratchFolder folder(L"probe");
    const std::wstring renamed = folder / L"VersionProbe.exe";
    ASSERT_TRUE(CopyFileW(probe.c_str(), renamed.c_str(), FALSE));
    EXPECT_NE(19, RunAndWait(renamed, L"\"" + renamed + L"\""));
}

// Every file below `folder` (its subfolders too) whose name is one of the stand-ins.
void FindStandins(const std::wstring& folder, std::vector<std::wstring>& found)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            FindStandins(folder + L"\\" + name, found);
            continue;
        }
        for (const wchar_t* standin : kStandins) {
            if (_wcsicmp(name.c_str(), standin) == 0)
                found.push_back(folder + L"\\" + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

TEST(StandinInstallation, ShipmentHoldsNoStandin)
{
    // This executable runs from <build>/tests/standins_tests; what ships lands in <build>/out,
    // the stand-ins in <build>/standins.
    const std::wstring build = ExecutableFolder() + L"..\\..";
    ASSERT_TRUE(FolderExists(build + L"\\out"));
    for (const wchar_t* standin : kStandins)
        ASSERT_TRUE(FileExists(build + L"\\standins\\" + standin)) << "the check below would see nothing";

    std::vector<std::wstring> found;
    FindStandins(build + L"\\out", found);
    for (const std::wstring& path : found)
        ADD_FAILURE() << "stand-in in the shipment: " << Narrow(path);
}

}  // namespace
