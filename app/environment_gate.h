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

// True when the Administrators group is in effect in the process's token: an elevated
// administrator, or SYSTEM. A token that says it is not elevated, or a group present only for
// deny or not enabled (an administrator at a prompt that is not elevated, whose token User
// Account Control filtered), does not count, nor does any failure.
bool IsElevatedAdministrator();

// What the gate finds: go on, or why not.
enum class EnvironmentRefusal { kNone, kNotAdministrator, kNotElevated, kPlatformNotSupported };

// The gate's finding without any box: administrator rights first, then an NT-family Windows
// (a failed version reading refuses: the safe side).
EnvironmentRefusal CheckEnvironmentQuietly();

// The console program's gate, which no prompt can answer: CheckEnvironmentQuietly, and then the
// administrator's rights in effect (kNotElevated without them).
EnvironmentRefusal CheckElevatedEnvironmentQuietly();

// True to go on; false after a message box on owner explaining the refusal. languageName is
// the user-interface language; "Arabic" makes the box right-aligned and right-to-left.
bool CheckEnvironment(HWND owner, const wchar_t* languageName);
