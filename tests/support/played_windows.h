// GetVersionExW answered as another Windows for this test executable. The program declares
// Windows 10 in its manifest; a test executable does not, so the platform tells it an older
// Windows, and the steps that depend on the version would not run as they do for the program.
#pragma once

#include "import_override.h"

#include <windows.h>

struct PlayedWindows {
    DWORD major;
    DWORD minor;
    DWORD build;
    BYTE productType;
};

constexpr PlayedWindows kWindows10Workstation = {10, 0, 19045, VER_NT_WORKSTATION};

// Plays `windows` while it lives (one at a time); Play changes the version played.
class PlayWindowsVersion {
public:
    explicit PlayWindowsVersion(PlayedWindows windows = kWindows10Workstation);
    ~PlayWindowsVersion();
    PlayWindowsVersion(const PlayWindowsVersion&) = delete;
    PlayWindowsVersion& operator=(const PlayWindowsVersion&) = delete;

    // False when the executable does not import GetVersionExW.
    bool active() const { return override_.active(); }
    void Play(PlayedWindows windows);

private:
    ImportOverride override_;
};
