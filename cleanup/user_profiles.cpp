/*
 * Lists the machine's user profiles from the ProfileList key and opens each profile's registry
 * hive. ListUserProfiles reads the profile folder of each subkey whose SID is not a service
 * account's. A folder without a drive is placed inside ProfilesDirectory. OpenUserHive takes one
 * listed profile and opens HKEY_USERS\<SID> when that hive is already there; otherwise it loads
 * the folder's NTUSER.DAT under a prefixed name, with the backup and restore privileges enabled
 * only around the call. Each successful OpenUserHive needs a CloseUserHive, which closes the root
 * and unloads a hive the run loaded.
 */
#include "cleanup/user_profiles.h"

#include "base/bounded_text.h"
#include "base/handle_guards.h"
#include "base/path_steps.h"
#include "base/processes.h"  // the token privileges
#include "base/registry.h"
#include "base/trace.h"

#include <windows.h>

#include <cwchar>
#include <iterator>

namespace {

constexpr wchar_t kProfileListKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr wchar_t kProfileFolderValue[] = L"ProfileImagePath";
constexpr wchar_t kProfilesDirectoryValue[] = L"ProfilesDirectory";
// Compared exactly and case-sensitively against each subkey name, so only these spellings are
// skipped.
constexpr const wchar_t* kServiceAccountProfiles[] = {L"S-1-5-18", L"S-1-5-19", L"S-1-5-20"};
constexpr wchar_t kHiveFileName[] = L"\\NTUSER.DAT";
// A hive loaded by the run lies under HKEY_USERS with this prefix before the profile's SID.
constexpr wchar_t kLoadedHivePrefix[] = L"VxUninstall-";

constexpr wchar_t kTraceHiveNotLoadedFormat[] = L"The registry hive of this profile could not be loaded, error %lu:";
constexpr wchar_t kTraceHiveNotUnloadedFormat[] = L"The registry hive loaded for this profile stays loaded, error %lu:";
constexpr wchar_t kTraceProfilePassedOver[] = L"Profile passed over, its folder cannot be read:";

bool IsServiceAccount(const wchar_t* sid)
{
    for (const wchar_t* account : kServiceAccountProfiles) {
        if (wcscmp(sid, account) == 0)
            return true;
    }
    return false;
}

// A value of the key, REG_EXPAND_SZ expanded; false when missing, not text, or too long.
bool ReadExpandedText(HKEY key, const wchar_t* valueName, wchar_t* text, size_t capacity)
{
    wchar_t stored[kProfileFolderCapacity] = {};
    DWORD type = REG_NONE;
    // The byte limit passed leaves one character of stored beyond what may be read.
    if (!ReadStringValue(key, valueName, (kProfileFolderCapacity - 1) * sizeof(wchar_t), stored,
                         kProfileFolderCapacity, type))
        return false;
    // Text that is not REG_EXPAND_SZ is copied as it stands, and an empty copy counts as a failed
    // read.
    if (type != REG_EXPAND_SZ)
        return CopyText(text, capacity, stored) && text[0] != L'\0';
    // ExpandEnvironmentStringsW answers the length it needs, terminator included, so a result
    // above capacity means the text did not fit. For example, with a capacity of 512 and an
    // expansion needing 600 characters, the call returns 600 and the read fails; zero means the
    // call itself failed.
    DWORD length = ExpandEnvironmentStringsW(stored, text, static_cast<DWORD>(capacity));
    return length != 0 && length <= capacity && text[0] != L'\0';
}

// Loading and unloading a hive file take the backup and restore privileges, which an
// administrator's token holds without enabling them: enabled for the call, then put back.
struct HivePrivileges {
    TOKEN_PRIVILEGES backup;
    TOKEN_PRIVILEGES restore;
};

void EnableHivePrivileges(HivePrivileges& previous)
{
    EnableTokenPrivilege(SE_BACKUP_NAME, previous.backup);
    EnableTokenPrivilege(SE_RESTORE_NAME, previous.restore);
}

void RestoreHivePrivileges(const HivePrivileges& previous)
{
    RestoreTokenPrivilege(previous.restore);
    RestoreTokenPrivilege(previous.backup);
}

}  // namespace

bool ListUserProfiles(UserProfileList& profiles)
{
    profiles.clear();
    ScopedKey list;
    if (!OpenRegistryKey(HKEY_LOCAL_MACHINE, kProfileListKey, KEY_READ, list))
        return false;
    wchar_t profilesDirectory[kProfileFolderCapacity] = {};
    // When ProfilesDirectory is missing, the text stays empty, and only profiles whose folder has
    // a drive are listed.
    ReadExpandedText(list.get(), kProfilesDirectoryValue, profilesDirectory, kProfileFolderCapacity);
    // Subkey names are at most 255 characters, so the first that cannot be read ends the list.
    WalkSubkeys(list.get(), SubkeyWalkEnd::AtFirstUnreadable, [&](const wchar_t* sid) {
        UserProfile profile = {};
        if (wcslen(sid) >= kProfileSidCapacity || IsServiceAccount(sid))
            return SubkeyWalkStep::Next;  // no user's SID is that long
        CopyText(profile.sid, sid);
        ScopedKey entry;
        wchar_t folder[kProfileFolderCapacity] = {};
        // Both the open and the read must succeed; if either fails, the profile is passed over
        // with a trace line naming its SID.
        bool read = OpenRegistryKey(list.get(), profile.sid, KEY_READ, entry) &&
                    ReadExpandedText(entry.get(), kProfileFolderValue, folder, kProfileFolderCapacity);
        // A folder without its drive is a name in the profiles' folder.
        bool placed = read && (IsAbsoluteDrivePath(folder) ? CopyText(profile.folder, folder)
                                                           : profilesDirectory[0] != L'\0' &&
                                                                 CopyText(profile.folder, profilesDirectory) &&
                                                                 AppendText(profile.folder, L"\\") &&
                                                                 AppendText(profile.folder, FileNamePart(folder)));
        if (!placed) {
            Trace(kTraceProfilePassedOver);
            Trace(profile.sid);
        } else {
            profiles.push_back(profile);
        }
        return SubkeyWalkStep::Next;
    });
    return true;
}

bool OpenUserHive(const UserProfile& profile, UserHive& hive)
{
    // Reset first, so that no path out of this function leaves a root or loadedForRun from an
    // earlier use of the hive.
    hive = UserHive{};
    // Logged on: Windows holds the hive loaded under the SID.
    if (RegOpenKeyExW(HKEY_USERS, profile.sid, 0, KEY_READ | KEY_WRITE, &hive.root) == ERROR_SUCCESS)
        return true;
    hive.root = nullptr;
    wchar_t hiveFile[kProfileFolderCapacity] = {};
    // This starting error is what gets traced when the loaded name or the hive path does not fit
    // its buffer; nothing is loaded then.
    LONG result = ERROR_FILENAME_EXCED_RANGE;
    if (CopyText(hive.loadedName, kLoadedHivePrefix) && AppendText(hive.loadedName, profile.sid) &&
        CopyText(hiveFile, profile.folder) && AppendText(hiveFile, kHiveFileName)) {
        HivePrivileges previous = {};
        EnableHivePrivileges(previous);
        result = RegLoadKeyW(HKEY_USERS, hive.loadedName, hiveFile);
        // The privileges are put back whether or not the load succeeded.
        RestoreHivePrivileges(previous);
        if (result == ERROR_SUCCESS) {
            // Set before the open, so that CloseUserHive unloads the hive when the open fails.
            hive.loadedForRun = true;
            result = RegOpenKeyExW(HKEY_USERS, hive.loadedName, 0, KEY_READ | KEY_WRITE, &hive.root);
            if (result != ERROR_SUCCESS) {
                hive.root = nullptr;
                // The loaded hive is unloaded again, and result keeps the open's error for the
                // trace below.
                CloseUserHive(hive);
            }
        }
    }
    if (result != ERROR_SUCCESS) {
        TraceFormat(kTraceHiveNotLoadedFormat, static_cast<unsigned long>(result));
        Trace(profile.folder);
        hive = UserHive{};
        return false;
    }
    return true;
}

void CloseUserHive(UserHive& hive)
{
    // The root is closed before the unload is asked for.
    if (hive.root != nullptr)
        RegCloseKey(hive.root);
    hive.root = nullptr;
    if (hive.loadedForRun) {
        HivePrivileges previous = {};
        EnableHivePrivileges(previous);
        LONG result = RegUnLoadKeyW(HKEY_USERS, hive.loadedName);
        RestoreHivePrivileges(previous);
        if (result != ERROR_SUCCESS) {
            TraceFormat(kTraceHiveNotUnloadedFormat, static_cast<unsigned long>(result));
            Trace(hive.loadedName);
        }
    }
    // Cleared even after a failed unload, so a second CloseUserHive does not try again.
    hive.loadedForRun = false;
}
