/*
 * Sets up an installed suite. It builds a uniquely named folder below the system directory, nests
 * "l1", "l2", ... inside it, and copies four shipped files into the deepest folder. With levels 3,
 * the executable ends up in <top>\l1\l2.
 */
#include "installed_suite.h"

#include "platform_state.h"

std::string MinimalSetupDescription(const std::string& title)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<SERTUP_INFO>\n"
           "  <PRODUCT><Title>" + title + "</Title><ScannerFlag>0</ScannerFlag></PRODUCT>\n"
           "  <LANGUAGE><Lang_Info ID=\"English\">Lang\\UninstallEnglish.dll</Lang_Info></LANGUAGE>\n"
           "  <MODEL><Model_Info type=\"PCL\">Vellix LX-2100 Series</Model_Info></MODEL>\n"
           "</SERTUP_INFO>\n";
}

InstalledSuite::InstalledSuite(int levels)
{
    top_ = SystemFolder() + L"\\" + UniqueName(L"vx");
    folder_ = top_;
    for (int level = 1; level < levels; ++level)
        folder_ += L"\\l" + std::to_wstring(level);
    // With levels below 1 the paths are set, but nothing is made and Ready stays false.
    if (levels < 1)
        return;
    if (!MakeFolders(folder_))
        return;
    const wchar_t* shipped[] = {L"Uninstall.exe", L"UninstallEnglish.dll", L"UninstallArabic.dll", L"Kvrsrc64.dll"};
    // ready_ holds only while every copy succeeds, and one failed copy clears it for good.
    ready_ = true;
    for (const wchar_t* name : shipped) {
        std::wstring from = ShipFolder() + L"\\" + name;
        std::wstring to = folder_ + L"\\" + name;
        if (!CopyFileW(from.c_str(), to.c_str(), FALSE))
            ready_ = false;
    }
}

InstalledSuite::~InstalledSuite()
{
    // The whole tree goes, from the first folder down, whatever level the executable lies at.
    if (!top_.empty())
        RemoveTree(top_);
}

bool InstalledSuite::WriteSetup(const std::string& xml)
{
    return WriteTextFile(folder_ + L"\\SetupInfo.xml", xml);
}

void InstalledSuite::RemoveSetup()
{
    DeleteFileW((folder_ + L"\\SetupInfo.xml").c_str());
}
