// The shipped program copied into a folder of the prefix, as the suite's installer leaves it:
// three folder levels below the system directory unless told otherwise, with the language and
// picture libraries and a SetupInfo.xml beside it. Removed again by the destructor.
#pragma once

#include <windows.h>

#include "build_folders.h"  // ShipFolder

#include <string>

// A small but complete setup description naming the English language library.
std::string MinimalSetupDescription(const std::string& title = "Vellix Demo Suite");

class InstalledSuite {
public:
    // levels: how many folders below the system directory the executable lies.
    explicit InstalledSuite(int levels = 3);
    ~InstalledSuite();

    bool Ready() const { return ready_; }
    const std::wstring& Folder() const { return folder_; }        // the executable's folder
    std::wstring Executable() const { return folder_ + L"\\Uninstall.exe"; }
    bool WriteSetup(const std::string& xml);
    void RemoveSetup();

private:
    std::wstring top_;     // the first folder made below the system directory
    std::wstring folder_;
    bool ready_ = false;
};
