// What the suite put into the file system, and its running programs: folder trees, empty
// folder chains, program files, data files, the Start-menu folder, the suite folder in every
// user profile, and processes ended by executable name.
//
// Every folder deletion is kept inside the suite's own folders: a path that is not an absolute
// drive path, climbs with "..", is a drive root, or is (or holds) the Windows, system,
// Program Files, Start-menu programs or printer-driver folder, or the folder of any profile of
// the machine's profile list or its AppData, AppData\Roaming, AppData\Local or Application Data
// folder, is refused with a trace line (compared without regard to letter case, also where the
// path really lies). Below those folders an ordinary user may have made links: every deletion
// walks down from the nearest trusted folder above the path (a listed profile, Public,
// ProgramData, the Windows, system or Program Files folder; else the drive's root) through
// handles that do not follow reparse points, every folder on the way checked and held, and
// deletes by handle (base/files). Reparse points (junctions, symbolic links) are never
// followed, removed or changed: a link at any level stays where it is, with a trace line, and so
// do the folders that hold it; nothing beyond it is touched.
//
// The suite folder pieces (the Dir texts of the setup description) each name one folder or a
// folder with folders below it ("\Vellix\Suite"); a piece that is empty, made only of
// backslashes, or holds a "." or ".." step is refused with a trace line, and so is the joined
// text when it does not begin with a backslash (it would name a neighbour of its base).
#pragma once

#include "base/outcome.h"
#include "base/processes.h"
#include "setup/setup_description.h"

#include <cstddef>
#include <memory>

// Every check above reads the folders it compares a path with (the protected folders, the
// trusted bases, every listed profile's folders) afresh. An operation that checks many paths
// and changes none of those folders holds one of these for its length: while it lives on a
// thread, the checks of that thread take the folders read when it was made. A pass made while
// another lives on the thread changes nothing.
struct FolderCheckPass {
    FolderCheckPass();
    ~FolderCheckPass();
    FolderCheckPass(const FolderCheckPass&) = delete;
    FolderCheckPass& operator=(const FolderCheckPass&) = delete;

    struct Folders;
    std::unique_ptr<Folders> folders;
};

// Deletes the folder at `path` with everything in it, or the single file at `path`. Entries
// that cannot be deleted (a file in use) stay, with the folders above them, each traced with
// the platform's error code. Its code: 2 when nothing exists at the path, 3 when the path is
// refused (or a link stands on the way), else 0; its kind counts every file and folder that went
// and names the first that stayed (a link kept among them).
Outcome DeleteFolderTree(const wchar_t* path);

// Removes the folder at `path` (its first 511 characters) and then each parent while it is
// empty, up to the drive, which is never tested; a non-empty folder stays and the walk goes on.
// Its code: 3 for an empty path or one that is not an absolute drive path or climbs with "..",
// else 0; it counts the folders removed (a folder that holds something stays by design, and is
// not counted as left).
Outcome RemoveEmptyFolderChain(const wchar_t* path);

// Ends every running process whose executable base name equals `executableName`, compared
// without regard to letter case (at most 64, each waited for up to 2 s); never this process
// itself. The debug privilege is enabled meanwhile (the processes of every session), and put
// back as it was.
void TerminateProcessByName(const wchar_t* executableName);

// TerminateProcessByName over a listing taken once (ListProcesses, leaving out this process)
// for several names in turn: the listing costs as much as every process there is, the ending
// one process. Every listed instance of the name is ended and taken off the listing; the
// outcome counts those ended, and names the program when one of them could not be ended.
Outcome TerminateListedProcessByName(ProcessList& running, const wchar_t* executableName);

// The suite's programs of every session (a status monitor in each session of a terminal
// server): every running instance of each name in turn, over one listing, `pauseAfterEachMs`
// after each name. The debug privilege is enabled before the listing opens any process, and put
// back as it was at the end; each ended program is waited for (up to 2 s), so that its files
// can be deleted next. The outcome counts every program ended and names the first that stayed.
Outcome TerminateProcessesByName(const SetupItemList& executableNames, DWORD pauseAfterEachMs);

// Deletes, in every program destination folder of the setup description, the program files
// listed for it (the file name part of each entry); counts each file deleted, and names the
// first that stayed with the platform's error.
Outcome DeleteProgramFiles();

// Deletes the one file at `path` (an absolute drive path), every folder from the trusted one
// above it down checked for links, as a folder tree is; a link on the way leaves the file in
// place, with a trace line. With `clearAttributes` its attributes are set to normal first (a
// read-only file goes too). True when it was deleted. For the files the suite put into folders
// that a user controls: the desktop shortcuts, the data files. `tally`, when given, counts the
// file gone or names it with the error that kept it.
bool DeleteSingleFile(const wchar_t* path, bool clearAttributes, Outcome* tally = nullptr);

// Delete the user-interface data file and the fax data file of the setup description from the
// roaming application-data folder. Code 1 when the file was deleted, else 0; the kind also
// tells a file that was there and stayed (not removed, with the error) from no file at all.
Outcome DeleteUiDataFile();
Outcome DeleteFaxDataFile();

// Stores the all-users Start-menu programs folder (on the Windows drive, up to 511 characters)
// in startMenuProgramsPath, then deletes the model's folder in the suite's Start-menu folder.
// Without the "Common Programs" shell folder nothing is stored or deleted. Its code is always 1;
// its kind is the model folder's deletion.
Outcome DeleteStartMenuFolder(const wchar_t* modelName, wchar_t* startMenuProgramsPath, size_t capacity);
template <size_t N> inline Outcome DeleteStartMenuFolder(const wchar_t* modelName, wchar_t (&startMenuProgramsPath)[N])
{
    return DeleteStartMenuFolder(modelName, startMenuProgramsPath, N);
}

// Removes the suite folder (the first Dir piece) below the Start-menu programs folder (as
// DeleteStartMenuFolder stored it; skipped when empty), the Windows folder and the system
// folder, each only when it is empty; counts the folders removed.
Outcome RemoveEmptySuiteFolders(const wchar_t* startMenuProgramsPath);

// Deletes the suite folder in the roaming application-data folder of every user profile of the
// machine's profile list (each profile's own folder, whoever runs the uninstaller: SYSTEM too),
// and then its chain of empty parents; every profile's deletion counted in one outcome.
Outcome DeleteProfileDataFolders();

// Deletes the suite's folder under the system directory (the system directory followed by the
// joined folder pieces) and then its chain of empty parents: the end of a full uninstall, once
// the resource libraries of that folder are let go. Nothing when the pieces are refused or the
// path does not fit whole.
Outcome RemoveSuiteFolderBelowSystem();

// The same, except `keptFolder` (a full path) with everything in it, and the folders that lead
// to it, which keep nothing else: the uninstaller's own folder, whose description, programs and
// libraries a second run needs, goes only at the run's very end. A kept folder that lies
// outside the suite's folder keeps nothing; the suite's folder itself as the kept one keeps all.
Outcome RemoveSuiteFolderBelowSystemExcept(const wchar_t* keptFolder);

// The suite folder pieces of the setup description joined end to end (each carries its own
// leading backslash). True with the text when it names a folder below whatever base it is
// appended to; false with an empty text when there are no pieces, or with a trace line when a
// piece is refused (see above), the joined text does not fit, or it has no leading backslash.
bool JoinSuiteFolderPieces(wchar_t* joined, size_t capacity);
template <size_t N> inline bool JoinSuiteFolderPieces(wchar_t (&joined)[N])
{
    return JoinSuiteFolderPieces(joined, N);
}
