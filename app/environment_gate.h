// The start-up gate: the uninstall runs only for an administrator on an NT-family Windows.
#pragma once

#include <windows.h>

// String-table ids the gate shows.
enum : UINT {
    kStringMessageCaption = 156,       // caption of every message box of the program
    kStringPlatformNotSupported = 168,
    kStringNoAdministratorRights = 308,
};

// True when the process token holds the built-in Administrators group, also when the group is
// there only for deny (a filtered token). Any failure reads as false.
bool IsUserAdministrator();

// What the gate finds: go on, or why not.
enum class EnvironmentRefusal { kNone, kNotAdministrator, kPlatformNotSupported };

// The gate's finding without any box: administrator rights first, then an NT-family Windows
// (a failed version reading refuses: the safe side).
EnvironmentRefusal CheckEnvironmentQuietly();

// True to go on; false after a message box on owner explaining the refusal. languageName is
// the user-interface language; "Arabic" makes the box right-aligned and right-to-left.
bool CheckEnvironment(HWND owner, const wchar_t* languageName);
