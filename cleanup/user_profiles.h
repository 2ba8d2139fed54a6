// The machine's user profiles, as Windows lists them under ProfileList, whoever runs the
// uninstaller: a person in the wizard, or SYSTEM under a deployment engine (whose own profile
// folder, C:\Windows\system32\config\systemprofile, says nothing about where the users' lie).
// Also each profile's registry hive: the one Windows has loaded under HKEY_USERS while the user
// is logged on, or the profile's NTUSER.DAT loaded for the run and unloaded afterwards.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

constexpr size_t kProfileSidCapacity = 192;
constexpr size_t kProfileFolderCapacity = 512;

struct UserProfile {
    wchar_t sid[kProfileSidCapacity];        // the ProfileList subkey's name
    wchar_t folder[kProfileFolderCapacity];  // ProfileImagePath, expanded
};
using UserProfileList = std::vector<UserProfile>;

// Every profile of ProfileList but the service accounts' (S-1-5-18, -19, -20), in the list's
// order, each with its folder: ProfileImagePath expanded; a folder given without a drive lies in
// ProfilesDirectory. A profile whose folder cannot be read, or would not fit whole, is passed
// over. False when the list cannot be opened.
bool ListUserProfiles(UserProfileList& profiles);

// One profile's registry hive, opened for the run.
struct UserHive {
    HKEY root = nullptr;          // the hive's root key, open for reading and writing
    bool loadedForRun = false;    // NTUSER.DAT was loaded by OpenUserHive (unloaded by CloseUserHive)
    wchar_t loadedName[kProfileSidCapacity + 16] = {};  // its name under HKEY_USERS while loaded
};

// The hive of a logged-on user (HKEY_USERS\<SID>), or else the profile's NTUSER.DAT, loaded
// under a name of the run's own with the backup and restore privileges. False, with a trace line
// naming the profile and the error, when neither can be had (a file in use by another program,
// missing, or not a hive); the caller goes on with the next profile.
bool OpenUserHive(const UserProfile& profile, UserHive& hive);
// Closes the root and unloads a hive that OpenUserHive loaded (a failed unload is traced).
void CloseUserHive(UserHive& hive);
