#include "cleanup/files_folders.h"

#include "base/bounded_text.h"
#include "base/files.h"
#include "base/handle_guards.h"
#include "base/path_steps.h"
#include "base/processes.h"
#include "base/registry.h"
#include "base/outcome.h"
#include "base/status_codes.h"
#include "base/trace.h"
#include "cleanup/user_profiles.h"
#include "setup/setup_description.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <winspool.h>

#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

// The folders that the checks compare a path with, as full paths in the order the checks take
// them: the folders that nothing of the suite may take away, nor any folder that holds one (the
// machine's, then every listed profile's application-data folders), and the trusted folders
// that a deletion walks down from (the machine's, then every listed profile's folder).
struct FolderCheckPass::Folders {
    std::vector<std::wstring> protectedFolders;
    std::vector<std::wstring> trustedBases;
};

namespace {

// Paths built here, and the folder texts read from the setup description.
constexpr size_t kPathCapacity = 1024;
// RemoveEmptyFolderChain works on this much of its argument (511 characters).
constexpr size_t kChainPathCapacity = 512;
// Shell folders are asked for with the platform's MAX_PATH buffers.
constexpr size_t kShellFolderCapacity = MAX_PATH;
// The suite's folder in the system folder: the system folder and the joined pieces, whole.
constexpr size_t kSystemFolderCapacity = MAX_PATH;
constexpr size_t kJoinedPiecesCapacity = 1024;
// StartMenuProgramsPath keeps up to 511 characters.
constexpr size_t kStartMenuPathCapacity = 512;

// A suite process is ended with these rights.
constexpr DWORD kProcessEndAccess = PROCESS_TERMINATE | PROCESS_VM_READ;
// At most this many instances of one program are ended, each waited for up to this long.
constexpr int kMostInstancesEnded = 64;
constexpr DWORD kEndedProcessWaitMs = 2000;

// Registry texts are read into 256-byte data buffers; subkey names up to 260 characters.
constexpr DWORD kRegistryTextBytes = 256;
constexpr size_t kRegistryTextCapacity = kRegistryTextBytes / sizeof(wchar_t);

// Wait after each deleted program file.
constexpr DWORD kProgramFileDeleteWaitMs = 100;

// The all-users Start-menu programs folder.
constexpr wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr wchar_t kCommonProgramsValue[] = L"Common Programs";
// The reference that tells whether Windows lives on drive C:.
constexpr wchar_t kSystemDriveReference[] = L"C:\\";

// The machine's list of user profiles, below HKEY_LOCAL_MACHINE.
constexpr wchar_t kProfileListKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr wchar_t kProfileFolderValue[] = L"ProfileImagePath";
// In every listed profile these folders, and the profile folder that holds them, are never
// removed: the chain of empty folders above a suite folder stops below them.
constexpr const wchar_t* kProtectedProfileFolders[] = {L"\\AppData\\Roaming", L"\\AppData\\Local",
                                                       L"\\Application Data"};
// A roaming application-data folder of this name has the layout "<profile>\AppData\Roaming";
// any other has the older "<profile>\Application Data".
constexpr wchar_t kRoamingFolderName[] = L"Roaming";
constexpr wchar_t kAppDataPiece[] = L"\\AppData";
constexpr wchar_t kRoamingPiece[] = L"\\Roaming";
constexpr wchar_t kLegacyAppDataPiece[] = L"\\Application Data";

// Trace texts.
constexpr wchar_t kTraceProgramFileChecking[] = L"files to delete is checking...";
constexpr wchar_t kTraceProgramFileDeleting[] = L"files is Deleting...";
constexpr wchar_t kTraceRefusedPath[] = L"Not deleted, the path is outside the suite's folders:";
constexpr wchar_t kTraceReparsePointKept[] = L"Not followed, a reparse point stays in place:";
constexpr wchar_t kTracePathTooLong[] = L"Not deleted, the path is too long:";
constexpr wchar_t kTraceFolderPiecesRefused[] = L"The suite folder text does not name a folder below its base:";
constexpr wchar_t kTraceProgramFolderRefused[] = L"Program destination refused:";
constexpr wchar_t kTraceFileNameRefused[] = L"File name refused:";
constexpr wchar_t kTraceModelFolderRefused[] = L"Start-menu folder refused, the model name names no folder of its own:";

// ---- paths --------------------------------------------------------------------------------

void StripTrailingSeparators(wchar_t* path)
{
    size_t length = wcslen(path);
    while (length > 3 && IsSeparator(path[length - 1]))
        path[--length] = L'\0';
}

// The full path of an absolute path, without trailing separators (a root keeps its own).
bool FullPathOf(const wchar_t* path, wchar_t (&full)[kPathCapacity])
{
    DWORD length = GetFullPathNameW(path, kPathCapacity, full, nullptr);
    bool made = length != 0 && length < kPathCapacity;
    if (made)
        StripTrailingSeparators(full);
    else
        full[0] = L'\0';
    return made;
}

// Where an existing path really lies, links in its parents resolved, in the same form.
bool FinalPathOf(const wchar_t* path, wchar_t (&finalPath)[kPathCapacity])
{
    bool made = false;
    finalPath[0] = L'\0';
    HANDLE item = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (item != INVALID_HANDLE_VALUE) {
        wchar_t resolved[kPathCapacity] = {};
        DWORD length = GetFinalPathNameByHandleW(item, resolved, kPathCapacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length != 0 && length < kPathCapacity) {
            const wchar_t* text = resolved;
            if (wcsncmp(text, L"\\\\?\\UNC\\", 8) == 0) {
                CopyText(finalPath, L"\\\\");
                AppendText(finalPath, text + 8);
            } else {
                if (wcsncmp(text, L"\\\\?\\", 4) == 0)
                    text += 4;
                CopyText(finalPath, text);
            }
            StripTrailingSeparators(finalPath);
            made = true;
        }
        CloseHandle(item);
        item = nullptr;
    }
    return made;
}

bool IsDriveRoot(const wchar_t* fullPath)
{
    return wcslen(fullPath) <= 3;
}

// True when `candidate` is `folder` or one of its parents (both full paths, letter case ignored).
bool IsSameOrParentOf(const wchar_t* candidate, const wchar_t* folder)
{
    int candidateLength = static_cast<int>(wcslen(candidate));
    int folderLength = static_cast<int>(wcslen(folder));
    if (candidateLength == 0 || candidateLength > folderLength)
        return false;
    if (CompareStringOrdinal(candidate, candidateLength, folder, candidateLength, TRUE) != CSTR_EQUAL)
        return false;
    return candidateLength == folderLength || IsSeparator(folder[candidateLength]) ||
           IsSeparator(candidate[candidateLength - 1]);
}

// The folders that nothing of the suite may take away, nor any folder that holds one of them:
// the bases to which the suite's folder texts are appended, and the current user's profile
// (every other listed profile is added by ReadProtectedFolders).
enum ProtectedFolder {
    PROTECTED_WINDOWS,
    PROTECTED_SYSTEM,
    PROTECTED_PROGRAM_FILES,
    PROTECTED_PROGRAM_FILES_X86,
    PROTECTED_PROFILE,
    PROTECTED_APPDATA,
    PROTECTED_COMMON_PROGRAMS,
    PROTECTED_PRINTER_DRIVERS,
    PROTECTED_FOLDER_COUNT
};

bool ReadShellFolder(int csidl, wchar_t (&folder)[kPathCapacity])
{
    wchar_t path[kShellFolderCapacity] = {};
    bool read = SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path));
    CopyText(folder, read ? path : L"");
    return read;
}

bool ReadProtectedFolder(int which, wchar_t (&folder)[kPathCapacity])
{
    folder[0] = L'\0';
    UINT length = 0;
    DWORD needed = 0;
    switch (which) {
    case PROTECTED_WINDOWS:
        length = GetWindowsDirectoryW(folder, kPathCapacity);
        return length != 0 && length < kPathCapacity;
    case PROTECTED_SYSTEM:
        length = GetSystemDirectoryW(folder, kPathCapacity);
        return length != 0 && length < kPathCapacity;
    case PROTECTED_PROGRAM_FILES:
        return ReadShellFolder(CSIDL_PROGRAM_FILES, folder);
    case PROTECTED_PROGRAM_FILES_X86:
        return ReadShellFolder(CSIDL_PROGRAM_FILESX86, folder);
    case PROTECTED_PROFILE:
        return ReadShellFolder(CSIDL_PROFILE, folder);
    case PROTECTED_APPDATA:
        return ReadShellFolder(CSIDL_APPDATA, folder);
    case PROTECTED_COMMON_PROGRAMS:
        return ReadShellFolder(CSIDL_COMMON_PROGRAMS, folder);
    case PROTECTED_PRINTER_DRIVERS:
        if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder),
                                        static_cast<DWORD>(sizeof(folder) - sizeof(wchar_t)), &needed)) {
            folder[0] = L'\0';
            return false;
        }
        folder[kPathCapacity - 1] = L'\0';
        return true;
    default:
        return false;
    }
}

// The folder of the profile whose profile-list subkey is `subkeyName`, with its environment
// variables (%SystemDrive%) expanded; false when it cannot be read.
bool ReadListedProfileFolder(HKEY profileList, const wchar_t* subkeyName, wchar_t (&folder)[kPathCapacity])
{
    bool read = false;
    folder[0] = L'\0';
    ScopedKey profile;
    if (OpenRegistryKey(profileList, subkeyName, KEY_QUERY_VALUE, profile)) {
        wchar_t stored[kPathCapacity] = {};
        DWORD type = REG_NONE;
        if (ReadStringValue(profile.get(), kProfileFolderValue, sizeof(stored) - sizeof(wchar_t), stored,
                            kPathCapacity, type)) {
            if (type == REG_SZ) {
                read = CopyText(folder, stored);
            } else if (type == REG_EXPAND_SZ) {
                DWORD length = ExpandEnvironmentStringsW(stored, folder, kPathCapacity);
                read = length != 0 && length <= kPathCapacity;
            }
        }
    }
    if (!read)
        folder[0] = L'\0';
    return read;
}

using CheckedFolders = FolderCheckPass::Folders;

// The folders of the FolderCheckPass that lives on this thread, if one does. Without one, each
// check reads the machine's folders (shell folders, the printer-driver directory) and the whole
// profile list again: the per-profile data pass, which checks several paths for each profile,
// spent a few hundred milliseconds a profile so and grew with the square of the number of
// profiles (200 profiles took minutes).
thread_local const CheckedFolders* t_folderCheckPass = nullptr;

void AddFullPath(const wchar_t* folder, std::vector<std::wstring>& folders)
{
    wchar_t full[kPathCapacity];
    if (folder[0] != L'\0' && FullPathOf(folder, full))
        folders.emplace_back(full);
}

// Hands the folder of every profile of the machine's profile list that can be read to visit.
template <class Visit> void ForEachListedProfileFolder(Visit visit)
{
    ScopedKey profileList;
    if (OpenRegistryKey(HKEY_LOCAL_MACHINE, kProfileListKey, KEY_READ, profileList)) {
        WalkSubkeys(profileList.get(), SubkeyWalkEnd::AtListEnd, [&](const wchar_t* subkeyName) {
            wchar_t profileFolder[kPathCapacity];
            if (ReadListedProfileFolder(profileList.get(), subkeyName, profileFolder))
                visit(static_cast<const wchar_t*>(profileFolder));
            return SubkeyWalkStep::Next;
        });
    }
}

void ReadProtectedFolders(std::vector<std::wstring>& folders)
{
    folders.clear();
    for (int which = 0; which < PROTECTED_FOLDER_COUNT; ++which) {
        wchar_t folder[kPathCapacity];
        if (ReadProtectedFolder(which, folder))
            AddFullPath(folder, folders);
    }
    // Every listed profile's, not only the current user's.
    ForEachListedProfileFolder([&](const wchar_t* profileFolder) {
        for (const wchar_t* subfolder : kProtectedProfileFolders) {
            wchar_t folder[kPathCapacity];
            CopyText(folder, profileFolder);
            if (AppendText(folder, subfolder))
                AddFullPath(folder, folders);
        }
    });
}

bool IsProtectedFullPath(const wchar_t* fullPath)
{
    if (IsDriveRoot(fullPath))
        return true;
    std::vector<std::wstring> read;
    if (t_folderCheckPass == nullptr)
        ReadProtectedFolders(read);
    const std::vector<std::wstring>& folders = t_folderCheckPass != nullptr ? t_folderCheckPass->protectedFolders : read;
    bool isProtected = false;
    for (size_t i = 0; i < folders.size() && !isProtected; ++i)
        isProtected = IsSameOrParentOf(fullPath, folders[i].c_str());
    return isProtected;
}

// Whether a folder tree at `path` may be deleted: an absolute drive path without "." or ".."
// steps that is neither a protected folder nor holds one, also where it really lies.
bool IsInsideSuiteFolders(const wchar_t* path)
{
    if (!IsAbsoluteDrivePath(path) || HasDotStep(path))
        return false;
    wchar_t full[kPathCapacity];
    if (!FullPathOf(path, full) || IsProtectedFullPath(full))
        return false;
    wchar_t finalPath[kPathCapacity];
    return !FinalPathOf(path, finalPath) || !IsProtectedFullPath(finalPath);
}

bool IsReparsePoint(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void TraceWithPath(const wchar_t* label, const wchar_t* path)
{
    Trace(label);
    Trace(path);
}

// ---- folder trees ------------------------------------------------------------------------

// The folders that no ordinary user can change, though one may change what lies below some of
// them (a profile, Public, ProgramData): a suite path is deleted by a walk down from the nearest
// one that holds it, every folder on the way checked for links (base/files).
enum TrustedBase {
    BASE_WINDOWS,
    BASE_SYSTEM,
    BASE_PROGRAM_FILES,
    BASE_PROGRAM_FILES_X86,
    BASE_PROGRAM_DATA,
    BASE_PUBLIC,
    BASE_PROFILE,
    BASE_COUNT
};

bool ReadPublicFolder(wchar_t (&folder)[kPathCapacity])
{
    PWSTR known = nullptr;
    bool read = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Public, 0, nullptr, &known)) && CopyText(folder, known);
    CoTaskMemFree(known);
    if (!read)
        folder[0] = L'\0';
    return read;
}

bool ReadTrustedBase(int which, wchar_t (&folder)[kPathCapacity])
{
    switch (which) {
    case BASE_WINDOWS:
        return ReadProtectedFolder(PROTECTED_WINDOWS, folder);
    case BASE_SYSTEM:
        return ReadProtectedFolder(PROTECTED_SYSTEM, folder);
    case BASE_PROGRAM_FILES:
        return ReadProtectedFolder(PROTECTED_PROGRAM_FILES, folder);
    case BASE_PROGRAM_FILES_X86:
        return ReadProtectedFolder(PROTECTED_PROGRAM_FILES_X86, folder);
    case BASE_PROGRAM_DATA:
        return ReadShellFolder(CSIDL_COMMON_APPDATA, folder);
    case BASE_PUBLIC:
        return ReadPublicFolder(folder);
    case BASE_PROFILE:
        return ReadProtectedFolder(PROTECTED_PROFILE, folder);
    default:
        folder[0] = L'\0';
        return false;
    }
}

void ReadTrustedBases(std::vector<std::wstring>& folders)
{
    folders.clear();
    for (int which = 0; which < BASE_COUNT; ++which) {
        wchar_t folder[kPathCapacity];
        if (ReadTrustedBase(which, folder))
            AddFullPath(folder, folders);
    }
    ForEachListedProfileFolder([&](const wchar_t* profileFolder) { AddFullPath(profileFolder, folders); });
}

// Takes `full` (a full path) as the base when it holds `fullPath` (strictly above it) and is
// nearer to it than the base so far.
void ConsiderBase(const wchar_t* full, const wchar_t* fullPath, wchar_t (&base)[kPathCapacity])
{
    if (wcslen(full) > wcslen(base) && wcslen(full) < wcslen(fullPath) && IsSameOrParentOf(full, fullPath))
        CopyText(base, full);
}

// The nearest trusted folder above `fullPath` (an absolute drive path): one of the machine's
// folders above, or the folder of a profile of the machine's profile list; without one, the
// drive's root, so that every folder from there down is checked.
void FindTrustedBase(const wchar_t* fullPath, wchar_t (&base)[kPathCapacity])
{
    const wchar_t root[] = {fullPath[0], L':', L'\\', L'\0'};
    CopyText(base, root);
    std::vector<std::wstring> read;
    if (t_folderCheckPass == nullptr)
        ReadTrustedBases(read);
    for (const std::wstring& folder : t_folderCheckPass != nullptr ? t_folderCheckPass->trustedBases : read)
        ConsiderBase(folder.c_str(), fullPath, base);
}

// True when nothing follows the folder's last colon: the drive alone, never tested or removed.
bool IsDriveOnly(const wchar_t* folder)
{
    const wchar_t* colon = wcsrchr(folder, L':');
    return colon != nullptr && colon[1] == L'\0';
}

// Whether the empty folder at `path` may be removed: a real folder, not a protected one.
bool MayRemoveEmptyFolder(const wchar_t* path)
{
    bool mayRemove = false;
    if (IsReparsePoint(path))
        TraceWithPath(kTraceReparsePointKept, path);
    else if (!IsInsideSuiteFolders(path))
        TraceWithPath(kTraceRefusedPath, path);
    else
        mayRemove = true;
    return mayRemove;
}

// Removes the folder when it is empty, through a walk down from its trusted base.
// True when the folder was empty and went.
bool RemoveFolderWhenEmpty(const wchar_t* path)
{
    bool removed = false;
    wchar_t full[kPathCapacity];
    wchar_t base[kPathCapacity];
    if (PathIsDirectoryEmptyW(path) && MayRemoveEmptyFolder(path) && FullPathOf(path, full) &&
        IsAbsoluteDrivePath(full)) {
        FindTrustedBase(full, base);
        removed = RemoveEmptyFolderBelowBase(base, full) == BelowBaseEnd::Done;
    }
    return removed;
}

// ---- data files ---------------------------------------------------------------------------

// Deletes the data file named at `namePath` in the roaming application-data folder.
Outcome DeleteAppDataFile(const wchar_t* namePath)
{
    Outcome outcome = NothingThere(kStepNotRan);
    wchar_t name[kPathCapacity] = {};
    QueryNodeText(namePath, name);
    wchar_t folder[kShellFolderCapacity] = {};
    wchar_t path[kPathCapacity] = {};
    if (name[0] == L'\0') {
        // nothing to delete
    } else if (HasDotStep(name)) {
        TraceWithPath(kTraceFileNameRefused, name);
    } else if (SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE) && CopyText(path, folder) &&
               AppendText(path, L"\\") && AppendText(path, name) && PathFileExistsW(path)) {
        outcome.code = DeleteSingleFile(path, true, &outcome) ? kStepRan : kStepNotRan;
    }
    return outcome;
}

// ---- Start menu ---------------------------------------------------------------------------

// A text value of `parent\subkey` as stored, read with a data buffer of (capacity - 1)
// characters; false (and empty) when it cannot be read as text.
bool ReadRegistryText(HKEY parent, const wchar_t* subkey, REGSAM access, const wchar_t* valueName, wchar_t* text,
                      size_t capacity)
{
    bool read = false;
    text[0] = L'\0';
    ScopedKey key;
    DWORD type = REG_NONE;
    if (OpenRegistryKey(parent, subkey, access, key))
        read = ReadStringValue(key.get(), valueName, static_cast<DWORD>((capacity - 1) * sizeof(wchar_t)), text,
                               capacity, type);
    return read;
}

// The "Common Programs" shell folder as stored; false when it cannot be read as text.
bool ReadCommonProgramsFolder(wchar_t (&folder)[kRegistryTextCapacity + 1])
{
    return ReadRegistryText(HKEY_LOCAL_MACHINE, kShellFoldersKey, KEY_QUERY_VALUE, kCommonProgramsValue, folder,
                            std::size(folder));
}

// The Start-menu programs folder on the drive that Windows lives on.
void PlaceOnWindowsDrive(const wchar_t* windowsFolder, const wchar_t* commonPrograms,
                         wchar_t (&programs)[kPathCapacity])
{
    wchar_t reference[kPathCapacity] = {};
    CopyText(reference, kSystemDriveReference);
    AppendText(reference, FileNamePart(windowsFolder));
    if (CompareStringOrdinal(windowsFolder, -1, reference, -1, TRUE) == CSTR_EQUAL) {
        CopyText(programs, commonPrograms);
    } else {
        CopyText(programs, windowsFolder);
        wchar_t* windowsColon = wcschr(programs, L':');
        if (windowsColon != nullptr)
            *windowsColon = L'\0';
        const wchar_t* programsColon = wcsrchr(commonPrograms, L':');
        AppendText(programs, programsColon != nullptr ? programsColon : L"");
    }
}

// The single suite folder text (the first Dir piece) when it names a folder; empty when there
// is none or, with a trace line, when it is refused.
void ReadSingleSuiteFolder(wchar_t (&suiteFolder)[kPathCapacity])
{
    QueryNodeText(kSetupFolderPiecesPath, suiteFolder);
    if (suiteFolder[0] != L'\0' && !IsUsableFolderPiece(suiteFolder)) {
        TraceWithPath(kTraceFolderPiecesRefused, suiteFolder);
        suiteFolder[0] = L'\0';
    }
}

// ---- profiles -----------------------------------------------------------------------------

// The suite folder in the roaming application-data folder of the profile in `profileFolder`,
// laid out like the running account's (AppData\Roaming, or Application Data before Vista).
bool ComposeProfileDataFolder(const wchar_t* profileFolder, const wchar_t* joined, wchar_t (&target)[kPathCapacity])
{
    bool composed = false;
    wchar_t appData[kShellFolderCapacity] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) {
        composed = CopyText(target, profileFolder);
        if (wcscmp(FileNamePart(appData), kRoamingFolderName) == 0)
            composed = composed && AppendText(target, kAppDataPiece) && AppendText(target, kRoamingPiece);
        else
            composed = composed && AppendText(target, kLegacyAppDataPiece);
        composed = composed && AppendText(target, joined);
    }
    return composed;
}

}  // namespace

// ---- general operations -------------------------------------------------------------------

FolderCheckPass::FolderCheckPass()
{
    if (t_folderCheckPass == nullptr) {
        folders = std::make_unique<Folders>();
        ReadProtectedFolders(folders->protectedFolders);
        ReadTrustedBases(folders->trustedBases);
        t_folderCheckPass = folders.get();
    }
}

FolderCheckPass::~FolderCheckPass()
{
    if (folders != nullptr)
        t_folderCheckPass = nullptr;
}

Outcome DeleteFolderTree(const wchar_t* path)
{
    Outcome outcome = NothingThere(kDone);
    int& result = outcome.code;
    if (path == nullptr || !PathFileExistsW(path)) {
        result = kTargetAbsent;
    } else if (!IsAbsoluteDrivePath(path) || HasDotStep(path) || wcslen(path) >= kPathCapacity ||
               !IsInsideSuiteFolders(path)) {
        TraceWithPath(kTraceRefusedPath, path);
        result = kNothingToDo;
    } else {
        // Every folder from the trusted one above it down to the path is checked for links; a
        // link (the path itself too) stays, traced, and nothing beyond it is touched.
        wchar_t full[kPathCapacity];
        wchar_t base[kPathCapacity];
        BelowBaseEnd end = BelowBaseEnd::NotBelowBase;
        if (FullPathOf(path, full)) {
            FindTrustedBase(full, base);
            end = DeleteTreeBelowBase(base, full, &outcome);
        }
        if (end == BelowBaseEnd::Absent)
            result = kTargetAbsent;
        else if (end == BelowBaseEnd::LinkKept || end == BelowBaseEnd::NotBelowBase)
            result = kNothingToDo;
    }
    return outcome;
}

bool DeleteSingleFile(const wchar_t* path, bool clearAttributes, Outcome* tally)
{
    bool deleted = false;
    wchar_t full[kPathCapacity];
    wchar_t base[kPathCapacity];
    if (path != nullptr && IsAbsoluteDrivePath(path) && FullPathOf(path, full)) {
        FindTrustedBase(full, base);
        deleted = DeleteFileBelowBase(base, full, clearAttributes, tally) == BelowBaseEnd::Done;
    }
    return deleted;
}

Outcome RemoveEmptyFolderChain(const wchar_t* path)
{
    Outcome outcome = NothingThere(kDone);
    int& result = outcome.code;
    wchar_t folder[kChainPathCapacity] = {};
    if (path == nullptr || path[0] == L'\0') {
        result = kNothingToDo;
    } else {
        // Cut within a name, the text would name another folder: keep whole steps only.
        if (!CopyText(folder, path))
            DropLastComponent(folder);
        if (IsDriveOnly(folder)) {
            // nothing to remove
        } else if (!IsAbsoluteDrivePath(folder) || HasDotStep(folder)) {
            TraceWithPath(kTraceRefusedPath, folder);
            result = kNothingToDo;
        } else {
            bool walking = true;
            while (walking) {
                if (RemoveFolderWhenEmpty(folder))
                    NoteRemoved(outcome);
                walking = DropLastComponent(folder) && !IsDriveOnly(folder);
            }
        }
    }
    return outcome;
}

void TerminateProcessByName(const wchar_t* executableName)
{
    // Every instance, not only the first: a second copy of a suite program left running would
    // go on holding its program file, and the folders above it, after the uninstall. Each one is
    // waited for, so that the next look at the list does not find it again. The suite's
    // programs of other users' sessions open only with the debug privilege.
    TOKEN_PRIVILEGES previous = {};
    EnableTokenPrivilege(SE_DEBUG_NAME, previous);
    DWORD processId = 0;
    bool ending = true;
    for (int ended = 0; ending && ended < kMostInstancesEnded; ++ended) {
        ending = FindProcessByName(executableName, GetCurrentProcessId(), processId);
        if (ending) {
            HANDLE process = OpenProcess(kProcessEndAccess | SYNCHRONIZE, FALSE, processId);
            ending = process != nullptr && TerminateProcess(process, 0) != FALSE;
            if (ending && WaitForSingleObject(process, kEndedProcessWaitMs) != WAIT_OBJECT_0)
                ending = false;  // still listed: looking again would only find it again
            if (process != nullptr)
                CloseHandle(process);
        }
    }
    RestoreTokenPrivilege(previous);
}

Outcome TerminateListedProcessByName(ProcessList& running, const wchar_t* executableName)
{
    Outcome outcome = NothingThere();
    // Every instance of the name, as TerminateProcessByName: each one ended leaves the listing.
    bool ended = true;
    DWORD error = ERROR_SUCCESS;
    for (int count = 0; ended && count < kMostInstancesEnded; ++count) {
        ended = EndListedProcessByName(running, executableName, kProcessEndAccess, kEndedProcessWaitMs);
        if (ended)
            NoteRemoved(outcome);
        else
            error = GetLastError();
    }
    // One that could not be ended stays on the listing (with no answer of the platform when the
    // bound of instances stopped the loop).
    for (const ListedProcess& listed : running) {
        if (executableName != nullptr && executableName[0] != L'\0' && _wcsicmp(listed.name, executableName) == 0) {
            NoteNotRemoved(outcome, executableName, error);
            break;
        }
    }
    return outcome;
}

Outcome TerminateProcessesByName(const SetupItemList& executableNames, DWORD pauseAfterEachMs)
{
    Outcome outcome = NothingThere();
    // The listing opens every process to read its name: the privilege comes first.
    TOKEN_PRIVILEGES previous = {};
    EnableTokenPrivilege(SE_DEBUG_NAME, previous);
    // One listing for all the names: reading every process's name is what costs, not ending one.
    ProcessList running;
    if (!executableNames.empty())
        ListProcesses(GetCurrentProcessId(), running);
    for (const SetupItem& program : executableNames) {
        AddOutcome(outcome, TerminateListedProcessByName(running, program.text));
        Sleep(pauseAfterEachMs);
    }
    RestoreTokenPrivilege(previous);
    return outcome;
}

// ---- self-contained operations ------------------------------------------------------------

Outcome DeleteProgramFiles()
{
    Outcome outcome = NothingThere();
    wchar_t programFiles[kShellFolderCapacity] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles)))
        return outcome;
    SetupItemList destinations;
    QueryNodeList(kSetupProgramDestinationListPath, kSetupIdAttribute, destinations);
    for (const SetupItem& destination : destinations) {
        if (!IsFolderPieceBelowBase(destination.text)) {
            TraceWithPath(kTraceProgramFolderRefused, destination.text);
            continue;
        }
        SetupItemList files;
        QueryListByAttrValue(kSetupProgramFileListPath, destination.attribute, files);
        wchar_t folder[kPathCapacity] = {};
        CopyText(folder, programFiles);
        if (!AppendText(folder, destination.text)) {
            TraceWithPath(kTracePathTooLong, destination.text);
            continue;
        }
        for (const SetupItem& file : files) {
            Trace(kTraceProgramFileChecking);
            const wchar_t* name = FileNamePart(file.text);
            wchar_t path[kPathCapacity] = {};
            CopyText(path, folder);
            bool composed = AppendText(path, L"\\") && AppendText(path, name);
            Trace(folder);
            if (!IsPlainFileName(name)) {
                TraceWithPath(kTraceFileNameRefused, name);
            } else if (composed && PathFileExistsW(path)) {
                Trace(kTraceProgramFileDeleting);
                NoteDeletion(outcome, path, DeleteFileW(path) ? ERROR_SUCCESS : GetLastError());
                Sleep(kProgramFileDeleteWaitMs);
            }
        }
    }
    return outcome;
}

Outcome DeleteUiDataFile()
{
    return DeleteAppDataFile(kSetupUiDataFilePath);
}

Outcome DeleteFaxDataFile()
{
    return DeleteAppDataFile(kSetupFaxDataFilePath);
}

Outcome DeleteStartMenuFolder(const wchar_t* modelName, wchar_t* startMenuProgramsPath, size_t capacity)
{
    Outcome outcome = NothingThere(kStepRan);
    wchar_t windowsFolder[kPathCapacity] = {};
    UINT length = GetWindowsDirectoryW(windowsFolder, kPathCapacity);
    wchar_t suiteFolder[kPathCapacity] = {};
    ReadSingleSuiteFolder(suiteFolder);
    wchar_t commonPrograms[kRegistryTextCapacity + 1];
    if (length != 0 && length < kPathCapacity && ReadCommonProgramsFolder(commonPrograms)) {
        wchar_t programs[kPathCapacity] = {};
        PlaceOnWindowsDrive(windowsFolder, commonPrograms, programs);
        if (startMenuProgramsPath != nullptr)
            CopyText(startMenuProgramsPath, capacity < kStartMenuPathCapacity ? capacity : kStartMenuPathCapacity,
                     programs);
        wchar_t modelFolder[kPathCapacity] = {};
        const wchar_t* model = modelName != nullptr ? modelName : L"";
        if (suiteFolder[0] == L'\0') {
            // no suite folder: nothing to delete
        } else if (!IsPlainFileName(model) || IsBlankStep(model, model + wcslen(model))) {
            // An empty or blank model name would name the suite's whole Start-menu folder, with
            // the folders of the vendor's other products in it; a climbing one, a folder beside it.
            TraceWithPath(kTraceModelFolderRefused, model);
        } else if (CopyText(modelFolder, programs) && AppendText(modelFolder, L"\\") &&
                   AppendText(modelFolder, suiteFolder) && AppendText(modelFolder, L"\\") &&
                   AppendText(modelFolder, model)) {
            AddOutcome(outcome, DeleteFolderTree(modelFolder));
        } else {
            TraceWithPath(kTracePathTooLong, suiteFolder);
        }
    }
    return outcome;
}

Outcome RemoveEmptySuiteFolders(const wchar_t* startMenuProgramsPath)
{
    Outcome outcome = NothingThere();
    wchar_t suiteFolder[kPathCapacity] = {};
    ReadSingleSuiteFolder(suiteFolder);
    wchar_t bases[3][kPathCapacity] = {};
    CopyText(bases[0], startMenuProgramsPath != nullptr ? startMenuProgramsPath : L"");
    UINT length = GetWindowsDirectoryW(bases[1], kPathCapacity);
    if (length == 0 || length >= kPathCapacity)
        bases[1][0] = L'\0';
    length = GetSystemDirectoryW(bases[2], kPathCapacity);
    if (length == 0 || length >= kPathCapacity)
        bases[2][0] = L'\0';
    // Without a suite folder text the candidates would be the bases themselves.
    for (const auto& base : bases) {
        wchar_t folder[kPathCapacity] = {};
        if (suiteFolder[0] != L'\0' && base[0] != L'\0' && CopyText(folder, base) && AppendText(folder, L"\\") &&
            AppendText(folder, suiteFolder) && RemoveFolderWhenEmpty(folder))
            NoteRemoved(outcome);
    }
    return outcome;
}

Outcome DeleteProfileDataFolders()
{
    Outcome outcome = NothingThere();
    wchar_t joined[kPathCapacity] = {};
    UserProfileList profiles;
    if (!JoinSuiteFolderPieces(joined) || !ListUserProfiles(profiles))
        return outcome;
    // The folders that the checks compare with, read once for the whole pass.
    FolderCheckPass pass;
    for (const UserProfile& profile : profiles) {
        wchar_t target[kPathCapacity] = {};
        if (ComposeProfileDataFolder(profile.folder, joined, target)) {
            AddOutcome(outcome, DeleteFolderTree(target));
            AddOutcome(outcome, RemoveEmptyFolderChain(target));
        }
    }
    return outcome;
}

namespace {

// The suite's folder under the system directory: sized for both texts whole; the pieces bring
// their own leading backslash. The joined pieces must stay below the system directory and fit
// whole: a cut or climbing path would name another folder.
bool ComposeSuiteFolderBelowSystem(wchar_t (&folder)[kSystemFolderCapacity + kJoinedPiecesCapacity])
{
    wchar_t systemFolder[kSystemFolderCapacity] = {};
    UINT length = GetSystemDirectoryW(systemFolder, kSystemFolderCapacity);
    wchar_t pieces[kJoinedPiecesCapacity] = {};
    folder[0] = L'\0';
    return length != 0 && length < kSystemFolderCapacity && JoinSuiteFolderPieces(pieces) &&
           CopyText(folder, systemFolder) && AppendText(folder, pieces);
}

// Deletes everything in `folder` but the entry that is `kept` or leads to it (full paths,
// `kept` below `folder`); the walk goes down the entries that lead to it. A reparse point on
// the way is not followed: it stays, as DeleteFolderTree would leave it.
void DeleteAllBut(wchar_t (&folder)[kPathCapacity], const wchar_t* kept, Outcome& outcome)
{
    const size_t length = wcslen(folder);
    HANDLE search = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW entry;
    if (AppendText(folder, L"\\*"))
        search = FindFirstFileW(folder, &entry);
    folder[length] = L'\0';
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0)
            continue;
        if (!AppendText(folder, L"\\") || !AppendText(folder, entry.cFileName)) {
            folder[length] = L'\0';
            TraceWithPath(kTracePathTooLong, folder);
            continue;
        }
        const bool leadsToKept = IsSameOrParentOf(folder, kept);
        const bool isFolder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (!leadsToKept)
            AddOutcome(outcome, DeleteFolderTree(folder));
        else if (isFolder && wcslen(folder) < wcslen(kept))
            DeleteAllBut(folder, kept, outcome);
        folder[length] = L'\0';
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

}  // namespace

Outcome RemoveSuiteFolderBelowSystem()
{
    Outcome outcome = NothingThere();
    wchar_t folder[kSystemFolderCapacity + kJoinedPiecesCapacity] = {};
    if (ComposeSuiteFolderBelowSystem(folder)) {
        AddOutcome(outcome, DeleteFolderTree(folder));
        AddOutcome(outcome, RemoveEmptyFolderChain(folder));
    }
    return outcome;
}

Outcome RemoveSuiteFolderBelowSystemExcept(const wchar_t* keptFolder)
{
    Outcome outcome = NothingThere();
    wchar_t composed[kSystemFolderCapacity + kJoinedPiecesCapacity] = {};
    wchar_t folder[kPathCapacity] = {};
    wchar_t kept[kPathCapacity] = {};
    const bool keeping = keptFolder != nullptr && keptFolder[0] != L'\0' && FullPathOf(keptFolder, kept);
    if (!ComposeSuiteFolderBelowSystem(composed) || !FullPathOf(composed, folder)) {
        // nothing that may be named
    } else if (!keeping || !IsSameOrParentOf(folder, kept)) {
        // The kept folder lies elsewhere: the suite's folder holds nothing of it.
        outcome = RemoveSuiteFolderBelowSystem();
    } else if (IsInsideSuiteFolders(folder) && !IsReparsePoint(folder)) {
        // Also when the kept folder is the suite's folder itself: then nothing goes.
        if (wcslen(folder) < wcslen(kept))
            DeleteAllBut(folder, kept, outcome);
    } else {
        TraceWithPath(kTraceRefusedPath, folder);
    }
    return outcome;
}

bool JoinSuiteFolderPieces(wchar_t* joined, size_t capacity)
{
    bool usable = false;
    if (joined != nullptr && capacity != 0) {
        joined[0] = L'\0';
        SetupItemList pieces;
        QuerySiblingList(kSetupFolderPiecesPath, kSetupNoAttribute, pieces);
        bool fits = true;
        const wchar_t* refusedPiece = nullptr;
        for (const SetupItem& piece : pieces) {
            if (refusedPiece == nullptr && !IsUsableFolderPiece(piece.text))
                refusedPiece = piece.text;
            fits = fits && AppendText(joined, capacity, piece.text);
        }
        if (pieces.empty()) {
            // no suite folder: nothing to name
        } else if (refusedPiece != nullptr) {
            TraceWithPath(kTraceFolderPiecesRefused, refusedPiece);
        } else if (!fits) {
            TraceWithPath(kTracePathTooLong, joined);
        } else if (joined[0] != L'\\') {
            TraceWithPath(kTraceFolderPiecesRefused, joined);
        } else {
            usable = true;
        }
        if (!usable)
            joined[0] = L'\0';
    }
    return usable;
}
