// Files, folders, shortcuts and processes on real state of the prefix: folders and files made
// under unique names (in the temporary folder, Program Files, the Start menu, the Windows and
// system folders and the user profiles), profile-list keys added and removed, waiting programs
// started under unique names. Overrides play only what the prefix cannot: another Windows
// drive or layout, a missing registry value, and the deletion calls in the tests that show that
// the machine's own folders are refused.
#include "cleanup/files_folders.h"
#include "base/bounded_text.h"
#include "setup_writer.h"
#include "host_links.h"
#include "import_override.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <psapi.h>
#include <shlobj.h>
#include <winspool.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// The expected trace texts, compared verbatim with the lines the recorder captures. A change to
// the wording traced by the cleanup code has to be made here as well, or every TracedWith and
// CountLines check on that text fails.
const wchar_t kCheckingLine[] = L"files to delete is checking...";
const wchar_t kDeletingLine[] = L"files is Deleting...";
const wchar_t kRefusedLine[] = L"Not deleted, the path is outside the suite's folders:";
const wchar_t kReparseLine[] = L"Not followed, a reparse point stays in place:";
const wchar_t kPiecesRefusedLine[] = L"The suite folder text does not name a folder below its base:";
const wchar_t kDestinationRefusedLine[] = L"Program destination refused:";
const wchar_t kFileNameRefusedLine[] = L"File name refused:";

// ProfileList key under HKEY_LOCAL_MACHINE. TestProfile adds a subkey here with a ProfileImagePath
// value, so the code under test finds an extra listed profile. The destructor removes the subkey
// again.
const wchar_t kProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// The "Common Programs" value of this key gives the Start-menu folder that the tests compare with
// what DeleteStartMenuFolder stores.
const wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// ---- setup description -------------------------------------------------------------------

std::string Element(const char* name, const std::wstring& text)
{
    // Builds one narrow XML element with the wide text escaped by XmlEscaped. For example,
    // Element("uidat", L"a.dat") gives "<uidat>a.dat</uidat>".
    return std::string("<") + name + ">" + XmlEscaped(text) + "</" + name + ">";
}

// Builds the suite folder text as one Dir element per piece, in order. An empty vector gives
// "<CreateFolder><Folder></Folder></CreateFolder>", which is the "no Dir" case below.
std::string SuiteFolderXml(const std::vector<std::wstring>& pieces)
{
    std::string xml = "<CreateFolder><Folder>";
    for (const std::wstring& piece : pieces)
        xml += Element("Dir", piece);
    return xml + "</Folder></CreateFolder>";
}

// ---- places --------------------------------------------------------------------------------

std::wstring ShellFolder(int csidl)
{
    // The buffer is zeroed, and a failing call yields "" rather than an unfilled buffer. The
    // current path is asked for, not the default one.
    wchar_t path[MAX_PATH] = {};
    return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

// Asks the print spooler for the printer-driver folder of the local machine and the default
// environment, at level 1.
std::wstring PrinterDriverFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD needed = 0;
    // One character less than the buffer is offered, so the zeroed last element keeps the text
    // terminated. The result of the call is not checked, and a failure leaves the zeroed buffer,
    // so "" is returned.
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(path), sizeof(path) - sizeof(wchar_t),
                               &needed);
    return path;
}

// Read from the registry rather than from SHGetFolderPathW. Tests that override
// GetWindowsDirectoryW or RegQueryValueExW in the cleanup code still get the prefix's real folder
// here.
std::wstring CommonProgramsFolder()
{
    return ReadStringValue(HKEY_LOCAL_MACHINE, kShellFoldersKey, L"Common Programs");
}

// Case-insensitive comparisons are done by upper-casing both sides one character at a time with
// towupper.
std::wstring Upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
    return text;
}

// Where the path really lies, links resolved ("" when it cannot be opened).
std::wstring FinalPath(const std::wstring& path)
{
    // Stays "" unless the handle opens and its final path can be read.
    std::wstring result;
    // Access 0 with backup semantics lets a folder be opened as well as a file. Every share mode
    // is allowed, so the open neither fails on nor blocks an item that is already in use.
    HANDLE item = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (item != INVALID_HANDLE_VALUE) {
        wchar_t text[2048] = {};
        if (GetFinalPathNameByHandleW(item, text, 2048, 0) != 0)
            result = wcsncmp(text, L"\\\\?\\", 4) == 0 ? text + 4 : text;
        CloseHandle(item);
    }
    return result;
}

// Nothing deleted in a user folder may reach the host's files: the user folders must be real
// folders of this prefix, not links to a home folder.
void AssertUserFoldersInsidePrefix()
{
    // The Wine prefix's location, read from the environment. An unset or overlong value stops the
    // test before anything is deleted.
    wchar_t prefix[1024] = {};
    DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024);
    ASSERT_TRUE(length > 0 && length < 1024) << "these tests delete files and run only in a Wine prefix";
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring tempFolder = temp;
    // GetTempPathW ends its answer with a backslash, and the other folders have none. The pop_back
    // removes that backslash so all four compare and convert alike.
    tempFolder.pop_back();
    const std::wstring folders[] = {ShellFolder(CSIDL_PROFILE), ShellFolder(CSIDL_DESKTOPDIRECTORY),
                                    ShellFolder(CSIDL_APPDATA), tempFolder};
    // Each user folder must exist, must not itself be a reparse point, and must resolve to the
    // same path when case is ignored. Its Unix form must start with the prefix followed by "/".
    // The rfind at position 0 is a prefix test, so "/pfx2/..." does not pass for the prefix
    // "/pfx".
    for (const std::wstring& folder : folders) {
        ASSERT_TRUE(FolderExists(folder)) << Narrow(folder);
        ASSERT_FALSE(IsReparsePoint(folder)) << Narrow(folder) << " is a link";
        ASSERT_EQ(Upper(FinalPath(folder)), Upper(folder)) << Narrow(folder) << " leads elsewhere";
        ASSERT_EQ(UnixPath(folder).rfind(Narrow(prefix) + "/", 0), 0u) << Narrow(folder) << " is not in the prefix";
    }
}

// Every test in this file runs only after the user folders have been checked, and leaves no setup
// description loaded behind it.
class FilesFoldersTest : public ::testing::Test {
protected:
    // ASSERT_NO_FATAL_FAILURE carries a fatal failure from the helper up through SetUp. The test
    // body is then skipped, and no file is touched.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(AssertUserFoldersInsidePrefix()); }
    // A description loaded by one test would otherwise steer the operations of the next test.
    void TearDown() override { UnloadSetupDescription(); }
};

// Counts the lines equal to the text, whole lines only.
int CountLines(const std::vector<std::wstring>& lines, const std::wstring& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// True when `label` is traced, directly followed by `value`.
bool TracedWith(const std::vector<std::wstring>& lines, const std::wstring& label, const std::wstring& value)
{
    // The bound i + 1 < size keeps an empty vector from underflowing and keeps the last line from
    // being read as a label. For example, {"A", "B", "C"} with label "B" and value "C" is matched
    // at i = 1.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == label && lines[i + 1] == value)
            return true;
    return false;
}

bool SetReadOnly(const std::wstring& path)
{
    // The directory bit is kept so a folder stays a folder.
    DWORD attributes = GetFileAttributesW(path.c_str());
    // Every other attribute, hidden or archive for example, is replaced by read-only alone.
    return SetFileAttributesW(path.c_str(), (attributes & FILE_ATTRIBUTE_DIRECTORY) | FILE_ATTRIBUTE_READONLY);
}

// ---- deletion calls that only record (for the refusals of the machine's own folders) -----

std::vector<std::wstring> g_deletionCalls;

// Records the folder listing asked for and fails it with access denied, so no entry of a protected
// folder is ever enumerated.
HANDLE WINAPI RecordFindFirstFile(LPCWSTR path, LPWIN32_FIND_DATAW)
{
    g_deletionCalls.emplace_back(path);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
}

// Serves as both RemoveDirectoryW and DeleteFileW. It records the path and fails with access
// denied, so nothing is removed.
BOOL WINAPI RecordPathCall(LPCWSTR path)
{
    g_deletionCalls.emplace_back(path);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Adapts the SetFileAttributesW signature; the attribute value is ignored.
BOOL WINAPI RecordSetAttributes(LPCWSTR path, DWORD)
{
    return RecordPathCall(path);
}

// Answers every folder as empty. RemoveEmptyFolderChain then climbs as far as its own limits on
// protected folders let it.
BOOL WINAPI ReportEmpty(LPCWSTR)
{
    return TRUE;
}

// Where an item opened by handle lies ("" when that cannot be read).
std::wstring PlaceOf(HANDLE item)
{
    // Same prefix handling as FinalPath, but for a handle already opened by the code under test.
    wchar_t text[2048] = {};
    if (GetFinalPathNameByHandleW(item, text, 2048, 0) == 0)
        return L"";
    return wcsncmp(text, L"\\\\?\\", 4) == 0 ? text + 4 : text;
}

using SetInformationFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
// The real SetFileInformationByHandle, taken from the override before the operation runs.
// TryRenamesFirst passes every call on to it.
SetInformationFunction g_setInformation = nullptr;

// Deletion (and attribute changes) by handle: the place is recorded and the call refused.
BOOL WINAPI RecordHandleCall(HANDLE item, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD)
{
    g_deletionCalls.push_back(PlaceOf(item));
    SetLastError(ERROR_DIR_NOT_EMPTY);
    return FALSE;
}

// Upper-cases every element, so lists of paths compare without regard to letter case.
std::vector<std::wstring> Uppered(std::vector<std::wstring> texts)
{
    for (std::wstring& text : texts)
        text = Upper(text);
    return texts;
}

// Each wait that the code under test asked for, in milliseconds, in call order.
std::vector<DWORD> g_waits;
// Returns at once, so the file-by-file waits of DeleteProgramFiles cost no time and can be
// counted.
void WINAPI RecordSleep(DWORD milliseconds)
{
    g_waits.push_back(milliseconds);
}

// ---- DeleteFolderTree ---------------------------------------------------------------------

TEST_F(FilesFoldersTest, DeleteFolderTreeDeletesEverythingReadOnlyAndHiddenIncluded)
{
    // Hidden, system and read-only files, and read-only folders at two depths. All of them must go
    // in one call.
    ScratchFolder scratch(L"fft");
    const std::wstring tree = scratch / L"Suite";
    ASSERT_TRUE(MakeFolders(tree + L"\\Locked\\Deeper\\Deepest"));
    ASSERT_TRUE(MakeFolders(tree + L"\\Empty"));
    ASSERT_TRUE(WriteTextFile(tree + L"\\plain.txt", "a"));
    ASSERT_TRUE(WriteTextFile(tree + L"\\hidden.dat", "b"));
    ASSERT_TRUE(WriteTextFile(tree + L"\\Locked\\readonly.dll", "c"));
    ASSERT_TRUE(WriteTextFile(tree + L"\\Locked\\Deeper\\Deepest\\system.bin", "d"));
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\hidden.dat").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW((tree + L"\\Locked\\Deeper\\Deepest\\system.bin").c_str(),
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetReadOnly(tree + L"\\Locked\\readonly.dll"));
    // The folders are made read-only after the files in them have been written and marked.
    ASSERT_TRUE(SetReadOnly(tree + L"\\Locked\\Deeper"));
    ASSERT_TRUE(SetReadOnly(tree + L"\\Locked"));
    // This neighbour starts with the tree's name ("Suite2.txt" versus "Suite"). It must survive,
    // so the deletion does not match entries by name prefix.
    ASSERT_TRUE(WriteTextFile(scratch / L"Suite2.txt", "neighbour"));  // shares the tree's name as a prefix

    // Code 0 means the call went through; it does not mean that everything was removed.
    EXPECT_EQ(DeleteFolderTree(tree.c_str()).code, 0);

    EXPECT_FALSE(FolderExists(tree));
    EXPECT_FALSE(FileExists(tree));
    EXPECT_TRUE(FileExists(scratch / L"Suite2.txt"));
}

TEST_F(FilesFoldersTest, DeleteFolderTreeOnAFileOrNothing)
{
    ScratchFolder scratch(L"fff");
    ASSERT_TRUE(WriteTextFile(scratch / L"single.dat", "x"));
    ASSERT_TRUE(SetReadOnly(scratch / L"single.dat"));
    ASSERT_TRUE(WriteTextFile(scratch / L"other.dat", "y"));

    // A plain read-only file given as the tree is removed as one entry, with kind kRemoved.
    const Outcome single = DeleteFolderTree((scratch / L"single.dat").c_str());
    EXPECT_EQ(single.code, 0);
    EXPECT_EQ(OutcomeKind::kRemoved, single.kind);
    EXPECT_EQ(1u, single.removed);
    EXPECT_FALSE(FileExists(scratch / L"single.dat"));

    // A missing path is kNothingThere with code 2, and so is a path below a missing folder.
    // Nothing beside it is touched.
    EXPECT_EQ(OutcomeKind::kNothingThere, DeleteFolderTree((scratch / L"missing").c_str()).kind);
    EXPECT_EQ(DeleteFolderTree((scratch / L"missing").c_str()).code, 2);
    EXPECT_EQ(DeleteFolderTree((scratch / L"missing\\deeper").c_str()).code, 2);
    EXPECT_TRUE(FileExists(scratch / L"other.dat"));
    EXPECT_TRUE(FolderExists(scratch.Path()));
}

TEST_F(FilesFoldersTest, DeleteFolderTreeLeavesAFileInUseAndTheFoldersAboveIt)
{
    ScratchFolder scratch(L"ffu");
    const std::wstring tree = scratch / L"Suite";
    ASSERT_TRUE(MakeFolders(tree + L"\\Busy\\Deep"));
    ASSERT_TRUE(MakeFolders(tree + L"\\Free"));
    ASSERT_TRUE(WriteTextFile(tree + L"\\Busy\\Deep\\open.log", "in use"));
    ASSERT_TRUE(WriteTextFile(tree + L"\\Busy\\beside.txt", "x"));
    ASSERT_TRUE(WriteTextFile(tree + L"\\Free\\a.txt", "x"));
    ASSERT_TRUE(WriteTextFile(tree + L"\\top.txt", "x"));
    // Share mode 0 keeps the file open for exclusive use, so its deletion fails with
    // ERROR_SHARING_VIOLATION (32).
    HANDLE open = CreateFileW((tree + L"\\Busy\\Deep\\open.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);

    TraceRecorder trace;
    Outcome outcome = DeleteFolderTree(tree.c_str());
    // The handle is closed only after the call returns, so the file stays in use for the whole
    // deletion.
    CloseHandle(open);

    EXPECT_EQ(outcome.code, 0);
    // The outcome counts the same: four entries gone; the file in use named first with its
    // reason, and the three folders above it.
    EXPECT_EQ(OutcomeKind::kNotRemoved, outcome.kind);
    // Four entries removed: beside.txt, Free\a.txt, Free and top.txt. Four not removed: open.log
    // and the three folders above it (Deep, Busy and the tree itself), which could not be emptied.
    EXPECT_EQ(4u, outcome.removed);
    EXPECT_EQ(4u, outcome.notRemoved);
    EXPECT_EQ(tree + L"\\Busy\\Deep\\open.log", std::wstring(outcome.what));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), outcome.error);
    EXPECT_TRUE(FileExists(tree + L"\\Busy\\Deep\\open.log"));
    EXPECT_FALSE(FileExists(tree + L"\\Busy\\beside.txt"));
    EXPECT_FALSE(FolderExists(tree + L"\\Free"));
    EXPECT_FALSE(FileExists(tree + L"\\top.txt"));
    // What stays is traced with the platform's reason: the file in use, the folders above it.
    auto lines = trace.Lines();
    // Error 32 is ERROR_SHARING_VIOLATION for the open file. Error 145 is ERROR_DIR_NOT_EMPTY for
    // each folder that still holds it.
    EXPECT_TRUE(TracedWith(lines, L"Left in place, error 32:", tree + L"\\Busy\\Deep\\open.log"));
    for (const std::wstring& folder : {tree + L"\\Busy\\Deep", tree + L"\\Busy", tree})
        EXPECT_TRUE(TracedWith(lines, L"Left in place, error 145:", folder)) << Narrow(folder);
    // Eight lines are four label/value pairs. Nothing else is traced, not even the entries that
    // were removed.
    EXPECT_EQ(lines.size(), 8u);
}

TEST_F(FilesFoldersTest, DeleteFolderTreeNeverFollowsReparsePoints)
{
    ScratchFolder scratch(L"ffr");
    const std::wstring tree = scratch / L"Suite";
    const std::wstring outside = scratch / L"Outside";
    const std::wstring emptyOutside = scratch / L"EmptyOutside";
    ASSERT_TRUE(MakeFolders(tree + L"\\Sub"));
    ASSERT_TRUE(MakeFolders(outside));
    ASSERT_TRUE(MakeFolders(emptyOutside));
    ASSERT_TRUE(WriteTextFile(outside + L"\\precious.txt", "keep"));
    ASSERT_TRUE(WriteTextFile(tree + L"\\Sub\\a.txt", "x"));
    // Three links: one inside a subfolder, one at the top of the tree to an empty folder, and one
    // that is itself the path handed over.
    ASSERT_TRUE(MakeHostLink(tree + L"\\Sub\\ToOutside", outside)) << "host links are needed for this test";
    ASSERT_TRUE(MakeHostLink(tree + L"\\ToEmpty", emptyOutside));
    ASSERT_TRUE(MakeHostLink(scratch / L"TreeLink", outside));

    TraceRecorder trace;
    const Outcome treeOutcome = DeleteFolderTree(tree.c_str());
    // The link given as the tree itself is refused outright with code 3. The tree holding links is
    // processed with code 0, and only its links are left.
    const Outcome linkOutcome = DeleteFolderTree((scratch / L"TreeLink").c_str());
    EXPECT_EQ(treeOutcome.code, 0);
    EXPECT_EQ(linkOutcome.code, 3);
    // A link kept is something that stays: named, with Windows' answer for a link met on the way.
    constexpr DWORD kReparsePointMet = 4395;  // ERROR_REPARSE_POINT_ENCOUNTERED
    EXPECT_EQ(OutcomeKind::kNotRemoved, treeOutcome.kind);
    EXPECT_EQ(kReparsePointMet, treeOutcome.error);
    EXPECT_EQ(OutcomeKind::kNotRemoved, linkOutcome.kind);
    EXPECT_EQ(scratch / L"TreeLink", std::wstring(linkOutcome.what));
    EXPECT_EQ(kReparsePointMet, linkOutcome.error);

    EXPECT_TRUE(FileExists(outside + L"\\precious.txt"));
    EXPECT_TRUE(FolderExists(emptyOutside));
    // The plain file in Sub goes while the links beside it stay as links. What they lead to is
    // kept whole.
    EXPECT_FALSE(FileExists(tree + L"\\Sub\\a.txt"));
    EXPECT_TRUE(IsReparsePoint(tree + L"\\Sub\\ToOutside"));
    EXPECT_TRUE(IsReparsePoint(tree + L"\\ToEmpty"));
    EXPECT_TRUE(IsReparsePoint(scratch / L"TreeLink"));
    auto lines = trace.Lines();
    EXPECT_TRUE(TracedWith(lines, kReparseLine, tree + L"\\Sub\\ToOutside"));
    EXPECT_TRUE(TracedWith(lines, kReparseLine, tree + L"\\ToEmpty"));
    EXPECT_TRUE(TracedWith(lines, kReparseLine, scratch / L"TreeLink"));

    // The links are taken away before ScratchFolder cleans up, so that cleanup never walks through
    // them.
    RemoveHostLink(tree + L"\\Sub\\ToOutside");
    RemoveHostLink(tree + L"\\ToEmpty");
    RemoveHostLink(scratch / L"TreeLink");
}

TEST_F(FilesFoldersTest, DeleteFolderTreeRefusesPathsThatClimbOrAreRelative)
{
    ScratchFolder scratch(L"ffc");
    ASSERT_TRUE(MakeFolders(scratch / L"Suite"));
    ASSERT_TRUE(MakeFolders(scratch / L"Victim"));
    ASSERT_TRUE(WriteTextFile(scratch / L"Victim\\data.txt", "keep"));
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // With the current folder set to the scratch folder, the relative "Victim" would resolve to
    // the folder holding data.txt.
    ASSERT_TRUE(SetCurrentDirectoryW(scratch.Path().c_str()));

    TraceRecorder trace;
    // Four forms: ".." with backslashes, ".." with forward slashes, a bare relative name, and a
    // rooted path without a drive. substr(3) drops "C:\", so "C:\x\y" becomes "\x\y\Victim".
    const std::wstring paths[] = {scratch / L"Suite\\..\\Victim", scratch / L"Suite/../Victim",
                                  L"Victim", L"\\" + scratch.Path().substr(3) + L"\\Victim"};
    for (const std::wstring& path : paths) {
        EXPECT_EQ(DeleteFolderTree(path.c_str()).code, 3) << Narrow(path);
        EXPECT_TRUE(TracedWith(trace.Lines(), kRefusedLine, path)) << Narrow(path);
        // RemoveEmptyFolderChain refuses the same forms with the same code 3.
        EXPECT_EQ(RemoveEmptyFolderChain(path.c_str()).code, 3) << Narrow(path);
    }
    // The previous current folder is restored before the checks, so a failing expectation does not
    // leave later tests in the scratch folder.
    SetCurrentDirectoryW(previous);

    EXPECT_TRUE(FileExists(scratch / L"Victim\\data.txt"));
}

TEST_F(FilesFoldersTest, DeleteFolderTreeRefusesTheMachinesFoldersAndWhatHoldsThem)
{
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring commonPrograms = ShellFolder(CSIDL_COMMON_PROGRAMS);
    // Each machine folder is given plainly and in the variants the code must see through: a
    // trailing backslash, a doubled backslash, and upper case.
    const std::wstring paths[] = {
        L"C:\\",
        WindowsFolder(),
        WindowsFolder() + L"\\",
        WindowsFolder() + L"\\\\",
        SystemFolder(),
        Upper(SystemFolder()),
        ShellFolder(CSIDL_PROGRAM_FILES),
        ShellFolder(CSIDL_PROGRAM_FILES) + L"\\",
        ShellFolder(CSIDL_PROGRAM_FILESX86),
        profile,
        profile.substr(0, profile.rfind(L'\\')),  // the profiles' folder
        appData,
        appData.substr(0, appData.rfind(L'\\')),  // AppData
        commonPrograms,
        commonPrograms.substr(0, commonPrograms.find(L'\\', 3)),  // ProgramData
        PrinterDriverFolder(),
    };
    TraceRecorder trace;
    // The recorded calls are cleared before the overrides are put in place.
    g_deletionCalls.clear();
    {
        // Every way of listing or deleting is overridden for this block. Even if the refusal did
        // not hold, the prefix's own folders would stay.
        OVERRIDE_IMPORT(find, "kernel32.dll", FindFirstFileW, &RecordFindFirstFile);
        OVERRIDE_IMPORT(removeFolder, "kernel32.dll", RemoveDirectoryW, &RecordPathCall);
        OVERRIDE_IMPORT(deleteFile, "kernel32.dll", DeleteFileW, &RecordPathCall);
        OVERRIDE_IMPORT(attributes, "kernel32.dll", SetFileAttributesW, &RecordSetAttributes);
        OVERRIDE_IMPORT(byHandle, "kernel32.dll", SetFileInformationByHandle, &RecordHandleCall);
        for (const std::wstring& path : paths) {
            // Every path must exist, so each refusal is a refusal of a real folder and not a
            // report that nothing is there.
            ASSERT_TRUE(FolderExists(path)) << Narrow(path);
            EXPECT_EQ(DeleteFolderTree(path.c_str()).code, 3) << Narrow(path);
            EXPECT_TRUE(TracedWith(trace.Lines(), kRefusedLine, path)) << Narrow(path);
        }
    }
    // gtest evaluates the streamed message only when the expectation fails. front() is therefore
    // reached only on a non-empty vector, and it names the first call that got through.
    EXPECT_TRUE(g_deletionCalls.empty()) << Narrow(g_deletionCalls.front());
}

// ---- RemoveEmptyFolderChain ---------------------------------------------------------------

TEST_F(FilesFoldersTest, RemoveEmptyFolderChainRemovesEmptyFoldersUpToTheFirstOneInUse)
{
    ScratchFolder scratch(L"ffe");
    // A file in the scratch folder keeps it from being empty, so each chain ends below it.
    ASSERT_TRUE(WriteTextFile(scratch / L"keep.txt", "the chain stops below this folder"));
    ASSERT_TRUE(MakeFolders(scratch / L"Data\\Suite\\Model"));
    ASSERT_TRUE(MakeFolders(scratch / L"Data\\Suite\\Other"));
    ASSERT_TRUE(MakeFolders(scratch / L"A\\B\\C"));

    // Model goes; its sibling Other keeps Suite and Data from being empty, so the chain stops at
    // once.
    EXPECT_EQ(RemoveEmptyFolderChain((scratch / L"Data\\Suite\\Model").c_str()).code, 0);
    EXPECT_FALSE(FolderExists(scratch / L"Data\\Suite\\Model"));
    EXPECT_TRUE(FolderExists(scratch / L"Data\\Suite\\Other"));

    // Removing Other empties Suite and then Data: the walk goes on past the folder in use above.
    EXPECT_EQ(RemoveEmptyFolderChain((scratch / L"A\\B\\C\\").c_str()).code, 0);
    EXPECT_FALSE(FolderExists(scratch / L"A"));
    EXPECT_TRUE(FolderExists(scratch.Path()));

    // Empty and null input are refused with code 3. The bare drive "C:" gives code 0 and removes
    // nothing, as the check of Other shows.
    EXPECT_EQ(RemoveEmptyFolderChain(L"").code, 3);
    EXPECT_EQ(RemoveEmptyFolderChain(nullptr).code, 3);
    EXPECT_EQ(RemoveEmptyFolderChain(L"C:").code, 0);
    EXPECT_TRUE(FolderExists(scratch / L"Data\\Suite\\Other"));
}

TEST_F(FilesFoldersTest, RemoveEmptyFolderChainKeepsTheMachinesFoldersAndLinks)
{
    ScratchFolder scratch(L"ffk");
    ASSERT_TRUE(WriteTextFile(scratch / L"keep.txt", "x"));
    ASSERT_TRUE(MakeFolders(scratch / L"Holder"));
    ASSERT_TRUE(MakeFolders(scratch / L"EmptyTarget"));
    ASSERT_TRUE(MakeHostLink(scratch / L"Holder\\Link", scratch / L"EmptyTarget")) << "host links are needed";

    TraceRecorder trace;
    // A link at the start of the chain is neither removed nor followed. The empty folder it leads
    // to stays, and the link is named in the trace.
    EXPECT_EQ(RemoveEmptyFolderChain((scratch / L"Holder\\Link").c_str()).code, 0);
    EXPECT_TRUE(FolderExists(scratch / L"EmptyTarget"));
    EXPECT_TRUE(IsReparsePoint(scratch / L"Holder\\Link"));
    EXPECT_TRUE(TracedWith(trace.Lines(), kReparseLine, scratch / L"Holder\\Link"));
    RemoveHostLink(scratch / L"Holder\\Link");

    // Every folder on the way reads as empty: only the two below the application-data folder
    // may go.
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    // A suite folder directly below the real application-data folder, so the chain's upper limit
    // can be checked.
    const std::wstring suite = appData + L"\\" + UniqueName(L"ffsuite");
    ASSERT_TRUE(MakeFolders(suite + L"\\Model"));
    g_deletionCalls.clear();
    {
        // With every folder reading as empty and removal only recorded, the chain would climb
        // toward the root if nothing stopped it.
        OVERRIDE_IMPORT(empty, "shlwapi.dll", PathIsDirectoryEmptyW, &ReportEmpty);
        OVERRIDE_IMPORT(removeFolder, "kernel32.dll", RemoveDirectoryW, &RecordPathCall);
        OVERRIDE_IMPORT(byHandle, "kernel32.dll", SetFileInformationByHandle, &RecordHandleCall);
        EXPECT_EQ(RemoveEmptyFolderChain((suite + L"\\Model").c_str()).code, 0);
    }
    // Only Model and its suite folder were asked to go, compared without regard to case. The
    // application-data folder and everything above it were never touched.
    EXPECT_EQ(Uppered(g_deletionCalls), Uppered({suite + L"\\Model", suite}));
    // The recorded calls failed, so the folders are still there and are removed here.
    RemoveTree(suite);
}

// ---- TerminateProcessByName --------------------------------------------------------------

// A copy of the waiting program under its own name, started.
class Waiter {
public:
    // Starts a copy of process_waiter.exe under the given name in the given folder. A second
    // Waiter of the same name reuses the copy already there. If CreateProcessW fails, process_
    // stays null and started() reports it.
    Waiter(const std::wstring& folder, const std::wstring& name)
    {
        path_ = folder + L"\\" + name;
        if (!FileExists(path_))
            CopyFileW((ExecutableFolder() + L"process_waiter.exe").c_str(), path_.c_str(), FALSE);
        // The program path is quoted on the command line, so spaces in the folder do not split it.
        std::wstring line = L"\"" + path_ + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info = {};
        // &line[0] hands over a writable buffer, because CreateProcessW may change the
        // command-line text it gets.
        if (CreateProcessW(path_.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                           &startup, &info)) {
            // Only the process handle is kept. The thread handle is closed at once.
            CloseHandle(info.hThread);
            process_ = info.hProcess;
            id_ = info.dwProcessId;
            // Ready once its modules can be read from outside.
            for (int i = 0; i < 250; ++i) {
                HMODULE first = nullptr;
                DWORD needed = 0;
                if (EnumProcessModules(process_, &first, sizeof(first), &needed) && needed != 0)
                    break;
                Sleep(20);
            }
        }
    }
    ~Waiter()
    {
        if (process_ != nullptr) {
            // Exit code 1 marks the test's own ending. The tests check for 0 from the code under
            // test, so a program that this destructor ended cannot pass as ended by that code.
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, 5000);
            CloseHandle(process_);
        }
    }
    bool started() const { return process_ != nullptr; }
    DWORD id() const { return id_; }
    const std::wstring& path() const { return path_; }
    // A zero timeout: the answer is whether the process has already ended, without waiting.
    bool Ended() const { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }
    bool EndsWithin(DWORD milliseconds) const { return WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0; }
    DWORD exitCode() const
    {
        // Stays 0 if the exit code cannot be read.
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    std::wstring path_;
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

TEST_F(FilesFoldersTest, TerminateProcessByNameEndsTheNamedProgramOnly)
{
    ScratchFolder scratch(L"ffp");
    const std::wstring listed = UniqueName(L"VxListed") + L".exe";
    const std::wstring other = UniqueName(L"VxOther") + L".exe";
    // Both programs are copies of the same waiter and differ only in name, so only the name can
    // decide which one ends.
    Waiter named(scratch.Path(), listed);
    Waiter bystander(scratch.Path(), other);
    ASSERT_TRUE(named.started() && bystander.started());

    // Empty input, null input and the name without ".exe" must all leave the program running.
    TerminateProcessByName(L"");
    TerminateProcessByName(nullptr);
    TerminateProcessByName(listed.substr(0, listed.size() - 4).c_str());  // the name without its extension
    EXPECT_FALSE(named.EndsWithin(200));

    // The upper-cased name still matches, so the name is compared without regard to case.
    TerminateProcessByName(Upper(listed).c_str());
    ASSERT_TRUE(named.EndsWithin(5000));
    // Exit code 0 comes from the termination by name, not from the Waiter's destructor, which uses
    // 1.
    EXPECT_EQ(named.exitCode(), 0u);
    EXPECT_FALSE(bystander.EndsWithin(200));
}

// Two instances of one suite program: both end in one call (one left running would keep its
// program file in use after the uninstall), and a program of a near name runs on.
TEST_F(FilesFoldersTest, TerminateProcessByNameEndsEveryInstanceOfTheName)
{
    ScratchFolder scratch(L"ffq");
    const std::wstring name = UniqueName(L"VxTwin") + L".exe";
    // The near name adds "Lite" before the extension. For example, VxTwin12.exe gives
    // VxTwin12Lite.exe, which must not count as the same name.
    const std::wstring nearName = name.substr(0, name.size() - 4) + L"Lite.exe";
    // Two Waiters of one name share a single copied program file.
    Waiter first(scratch.Path(), name);
    Waiter second(scratch.Path(), name);
    Waiter nearby(scratch.Path(), nearName);
    ASSERT_TRUE(first.started() && second.started() && nearby.started());

    TerminateProcessByName(name.c_str());

    EXPECT_TRUE(first.EndsWithin(5000));
    EXPECT_TRUE(second.EndsWithin(5000));
    EXPECT_EQ(0u, first.exitCode());
    EXPECT_EQ(0u, second.exitCode());
    EXPECT_FALSE(nearby.EndsWithin(300));
}

TEST_F(FilesFoldersTest, TerminateProcessByNameSparesTheCallingProcess)
{
    wchar_t own[MAX_PATH] = {};
    // The base name of this test's own program.
    ASSERT_NE(GetModuleBaseNameW(GetCurrentProcess(), nullptr, own, MAX_PATH), 0u);
    // The call must return with this process still alive; reaching SUCCEED is the check.
    TerminateProcessByName(own);
    SUCCEED() << "still running";
}

// ---- TerminateListedProcessByName ---------------------------------------------------------

// The ids of the running processes, in the system's order.
std::vector<DWORD> RunningProcessIds()
{
    // Room for 4096 ids. The bytes that EnumProcesses reports as filled decide how many are kept:
    // 40 bytes keep 10 ids.
    std::vector<DWORD> ids(4096);
    DWORD filled = 0;
    EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &filled);
    ids.resize(filled / sizeof(DWORD));
    return ids;
}

TEST_F(FilesFoldersTest, TerminateListedProcessByNameEndsEveryNameFromOneListing)
{
    ScratchFolder scratch(L"ffl");
    const std::wstring monitor = UniqueName(L"VxMonitor") + L".exe";
    const std::wstring twin = UniqueName(L"VxTwinL") + L".exe";
    const std::wstring other = UniqueName(L"VxOtherL") + L".exe";
    Waiter named(scratch.Path(), monitor);
    Waiter firstTwin(scratch.Path(), twin);
    Waiter secondTwin(scratch.Path(), twin);
    Waiter bystander(scratch.Path(), other);
    ASSERT_TRUE(named.started() && firstTwin.started() && secondTwin.started() && bystander.started());

    ProcessList running;
    // One listing taken before any process is ended. Every later call in this test works from it.
    ASSERT_TRUE(ListProcesses(GetCurrentProcessId(), running));
    // Empty and null names match nothing in the listing and end nothing.
    EXPECT_EQ(OutcomeKind::kNothingThere, TerminateListedProcessByName(running, L"").kind);
    EXPECT_EQ(OutcomeKind::kNothingThere, TerminateListedProcessByName(running, nullptr).kind);
    const Outcome monitorEnded = TerminateListedProcessByName(running, Upper(monitor).c_str());
    // A name listed twice: one call ends both processes of that name.
    const Outcome twinsEnded = TerminateListedProcessByName(running, twin.c_str());
    EXPECT_EQ(OutcomeKind::kRemoved, monitorEnded.kind);
    EXPECT_EQ(1u, monitorEnded.removed);
    EXPECT_EQ(OutcomeKind::kRemoved, twinsEnded.kind);
    EXPECT_EQ(2u, twinsEnded.removed);

    ASSERT_TRUE(named.EndsWithin(5000));
    EXPECT_EQ(named.exitCode(), 0u);
    EXPECT_TRUE(firstTwin.EndsWithin(5000));
    EXPECT_TRUE(secondTwin.EndsWithin(5000));
    EXPECT_FALSE(bystander.EndsWithin(200));
}

TEST_F(FilesFoldersTest, TerminateListedProcessByNameEndsOnlyWhatStillCarriesTheName)
{
    ScratchFolder scratch(L"ffm");
    const std::wstring twin = UniqueName(L"VxTwinM") + L".exe";
    const std::wstring other = UniqueName(L"VxOtherM") + L".exe";
    Waiter firstTwin(scratch.Path(), twin);
    Waiter secondTwin(scratch.Path(), twin);
    Waiter bystander(scratch.Path(), other);
    ASSERT_TRUE(firstTwin.started() && secondTwin.started() && bystander.started());
    ProcessList running;
    ASSERT_TRUE(ListProcesses(GetCurrentProcessId(), running));
    // The system's current order of ids, used to tell which twin the listing meets first.
    std::vector<DWORD> ids = RunningProcessIds();
    // The position of an id in that order. An id that is not found is placed after every listed
    // one.
    auto at = [&](DWORD id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    // earlier is the twin met first, and later is the other one.
    const Waiter& earlier = at(firstTwin.id()) < at(secondTwin.id()) ? firstTwin : secondTwin;
    const Waiter& later = &earlier == &firstTwin ? secondTwin : firstTwin;

    // The first of the name ended on its own after the listing: the next one is ended instead.
    HANDLE ending = OpenProcess(PROCESS_TERMINATE, FALSE, earlier.id());
    ASSERT_NE(ending, nullptr);
    // Ended from outside with code 7 after the listing was taken, so the listing still holds an id
    // that no longer runs.
    TerminateProcess(ending, 7);
    CloseHandle(ending);
    ASSERT_TRUE(earlier.EndsWithin(5000));
    // The listed entry that no longer runs must not stop the call: the later twin of the name is
    // ended instead.
    TerminateListedProcessByName(running, twin.c_str());
    EXPECT_TRUE(later.EndsWithin(5000));

    // An id listed under the name that another program carries by now (ids are reused quickly)
    // is left alone.
    ListedProcess stale = {};
    // The bystander's real id, listed under the twin's name, which it does not carry.
    stale.id = bystander.id();
    ASSERT_TRUE(CopyText(stale.name, twin.c_str()));
    // A listing of exactly one entry, holding the stale pair.
    ProcessList staleListing(1, stale);
    EXPECT_EQ(OutcomeKind::kNothingThere, TerminateListedProcessByName(staleListing, twin.c_str()).kind);
    EXPECT_FALSE(bystander.EndsWithin(300));
    // The stale entry is taken out of the listing even though nothing was ended.
    EXPECT_TRUE(staleListing.empty());
}

// ---- the suite's programs of every session -------------------------------------------------

// Whether the debug privilege is enabled in this process's token now, read afresh.
bool DebugPrivilegeEnabled()
{
    // Read from the token on every call, so a privilege enabled and later put back is seen as it
    // is at the moment of the call.
    bool enabled = false;
    HANDLE token = nullptr;
    LUID debug = {};
    if (LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &debug) &&
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        // A fixed 4096-byte buffer. If the token information does not fit, or cannot be read, the
        // answer is false.
        std::vector<BYTE> buffer(4096);
        DWORD size = 0;
        if (GetTokenInformation(token, TokenPrivileges, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
            const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
            for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
                const LUID_AND_ATTRIBUTES& held = privileges->Privileges[i];
                // LUIDs are compared part by part. If the privilege appears more than once, the
                // last entry decides.
                if (held.Luid.LowPart == debug.LowPart && held.Luid.HighPart == debug.HighPart)
                    enabled = (held.Attributes & SE_PRIVILEGE_ENABLED) != 0;
            }
        }
        CloseHandle(token);
    }
    return enabled;
}

using OpenProcessFunction = HANDLE(WINAPI*)(DWORD, BOOL, DWORD);
// The real OpenProcess, taken from the override before the code under test runs.
OpenProcessFunction g_openProcess = nullptr;
// Counts of every process opened, and of those opened while the debug privilege was not enabled.
// They are reset before each case.
int g_opened = 0;
int g_openedWithoutDebugPrivilege = 0;

// Every process opened is noted with whether the debug privilege was enabled at that moment.
HANDLE WINAPI NoteOpenProcess(DWORD access, BOOL inherit, DWORD id)
{
    ++g_opened;
    if (!DebugPrivilegeEnabled())
        ++g_openedWithoutDebugPrivilege;
    // The call is passed on unchanged, so the code under test still gets real handles.
    return g_openProcess(access, inherit, id);
}

// The suite's programs of other users' sessions (a status monitor in each session of a terminal
// server) open only with the debug privilege: it is enabled before the first process is opened
// and put back afterwards. Each ended program is waited for, so that its program file can be
// deleted as soon as the call returns.
TEST_F(FilesFoldersTest, SuiteProgramsAreOpenedWithTheDebugPrivilegeAndWaitedForBeforeTheirFilesGo)
{
    ScratchFolder scratch(L"ffd");
    // Each case pairs a label for the failure messages with one way of ending programs by name.
    // Lambdas that capture nothing convert to plain function pointers.
    struct Case {
        const char* what;
        void (*end)(const std::wstring& name);
    };
    const Case cases[] = {
        {"the sequence's call, one listing for every name",
         [](const std::wstring& name) {
             // A list of one item holding the program's name, handed to the sequence's call with 0
             // as its second argument.
             SetupItemList names(1);
             CopyText(names[0].text, name.c_str());
             TerminateProcessesByName(names, 0);
         }},
        {"by one name", [](const std::wstring& name) { TerminateProcessByName(name.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring name = UniqueName(L"VxStatus") + L".exe";
        Waiter program(scratch.Path(), name);
        ASSERT_TRUE(program.started());
        // The check after the call would mean nothing if the privilege were already on, so the
        // test starts from a token without it.
        ASSERT_FALSE(DebugPrivilegeEnabled()) << "the test starts from a token without it enabled";
        g_opened = 0;
        g_openedWithoutDebugPrivilege = 0;
        {
            OVERRIDE_IMPORT(open, "kernel32.dll", OpenProcess, &NoteOpenProcess);
            // Taken from the override after it is in place, so NoteOpenProcess forwards to the
            // real function.
            g_openProcess = open.original<OpenProcessFunction>();
            c.end(name);
        }
        // Polled without a wait, so the program must already have ended by the time the call
        // returned.
        EXPECT_TRUE(program.Ended()) << "ended, and waited for, before the call returned";
        // The program file is deleted right after the call, which succeeds only if nothing still
        // holds it.
        EXPECT_TRUE(DeleteFileW(program.path().c_str())) << "its program file goes at once, error " << GetLastError();
        EXPECT_GT(g_opened, 0);
        // Every process opened was opened with the privilege already enabled.
        EXPECT_EQ(0, g_openedWithoutDebugPrivilege);
        EXPECT_FALSE(DebugPrivilegeEnabled()) << "put back as it was";
    }
}

// ---- DeleteProgramFiles -------------------------------------------------------------------

TEST_F(FilesFoldersTest, DeleteProgramFilesDeletesTheListedFilesOfEachDestination)
{
    const std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring top = UniqueName(L"VxSuite");
    // Both destinations are relative to Program Files: the description gives "\<top>\x64" and
    // "\<top>\Common", and these are appended to it.
    const std::wstring suite = programFiles + L"\\" + top + L"\\x64";
    const std::wstring common = programFiles + L"\\" + top + L"\\Common";
    ASSERT_TRUE(MakeFolders(suite + L"\\sub"));
    ASSERT_TRUE(MakeFolders(common));
    // The files on disk. The description below decides which of them go.
    for (const wchar_t* file : {L"\\Monitor.exe", L"\\ScanTool.exe", L"\\sub\\ScanTool.exe", L"\\Locked.exe",
                                L"\\notes.txt", L"\\LangMon.dll"})
        ASSERT_TRUE(WriteTextFile(suite + file, "x"));
    ASSERT_TRUE(WriteTextFile(common + L"\\LangMon.dll", "x"));
    ASSERT_TRUE(SetReadOnly(suite + L"\\Locked.exe"));
    // Only the last part of each source name counts. "x64\tools\ScanTool.exe" removes ScanTool.exe
    // at the top of SUITE and leaves the one in sub. Missing.exe is not there, and ELSEWHERE names
    // no destination.
    ASSERT_TRUE(LoadSetupDescriptionWith(
        "<Program><Dst>"
        "<x64 ID=\"SUITE\">\\" + Narrow(top) + "\\x64</x64>"
        "<x64 ID=\"COMMON\">\\" + Narrow(top) + "\\Common</x64>"
        "</Dst>"
        "<sourcefile Dst=\"SUITE\">x64\\Monitor.exe</sourcefile>"
        "<sourcefile Dst=\"SUITE\">x64\\tools\\ScanTool.exe</sourcefile>"
        "<sourcefile Dst=\"SUITE\">Locked.exe</sourcefile>"
        "<sourcefile Dst=\"SUITE\">x64\\Missing.exe</sourcefile>"
        "<sourcefile Dst=\"COMMON\">x64\\LangMon.dll</sourcefile>"
        "<sourcefile Dst=\"ELSEWHERE\">notes.txt</sourcefile>"
        "</Program>"));

    TraceRecorder trace;
    // Cleared first, so only the waits of this call are counted.
    g_waits.clear();
    {
        OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &RecordSleep);
        DeleteProgramFiles();
    }

    EXPECT_FALSE(FileExists(suite + L"\\Monitor.exe"));
    EXPECT_FALSE(FileExists(suite + L"\\ScanTool.exe"));
    EXPECT_TRUE(FileExists(suite + L"\\sub\\ScanTool.exe"));
    // Read-only Locked.exe is found but its attributes are left alone, so the deletion fails and
    // the file stays.
    EXPECT_TRUE(FileExists(suite + L"\\Locked.exe"));  // its attributes are not changed
    EXPECT_TRUE(FileExists(suite + L"\\notes.txt"));
    // LangMon.dll is listed for COMMON only, so SUITE's copy stays.
    EXPECT_TRUE(FileExists(suite + L"\\LangMon.dll"));
    EXPECT_FALSE(FileExists(common + L"\\LangMon.dll"));
    // One wait after each file found, also the one that could not be deleted.
    EXPECT_EQ(g_waits, (std::vector<DWORD>{100, 100, 100, 100}));
    auto lines = trace.Lines();
    // Five checking lines, one for each source file of a known destination: four of SUITE and one
    // of COMMON; ELSEWHERE gets none. Four deleting lines, one for each file found, Locked.exe
    // included.
    EXPECT_EQ(CountLines(lines, kCheckingLine), 5);
    EXPECT_EQ(CountLines(lines, kDeletingLine), 4);
    // Each checked file traces its destination folder: four times for SUITE and once for COMMON.
    EXPECT_EQ(CountLines(lines, suite), 4);
    EXPECT_EQ(CountLines(lines, common), 1);
    ASSERT_FALSE(lines.empty());
    // The trace begins with the checking line, the destination folder, then the deleting line.
    EXPECT_EQ(lines[0], kCheckingLine);
    EXPECT_EQ(lines[1], suite);
    EXPECT_EQ(lines[2], kDeletingLine);

    // Read-only is cleared first, or RemoveTree could not take Locked.exe away.
    SetFileAttributesW((suite + L"\\Locked.exe").c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveTree(programFiles + L"\\" + top);
}

TEST_F(FilesFoldersTest, DeleteProgramFilesStaysInsideItsDestinations)
{
    const std::wstring programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    const std::wstring top = UniqueName(L"VxClimb");
    const std::wstring base = programFiles + L"\\" + top;
    ASSERT_TRUE(MakeFolders(base + L"\\x64"));
    ASSERT_TRUE(MakeFolders(base + L"\\Victim"));
    ASSERT_TRUE(WriteTextFile(base + L"\\Victim\\a.dll", "x"));
    ASSERT_TRUE(WriteTextFile(base + L"\\Victim\\b.dll", "x"));
    // A folder beside Program Files whose name starts with it. The BESIDE destination " (<top>)"
    // appended to Program Files would reach it.
    const std::wstring beside = programFiles + L" (" + top + L")";  // like "Program Files (x86)"
    ASSERT_TRUE(MakeFolders(beside));
    ASSERT_TRUE(WriteTextFile(beside + L"\\c.dll", "x"));
    // The destinations UP and BESIDE lead out of Program Files\<top>\x64. The file names ".." and
    // "x64/../../Victim/b.dll" climb out of the OK destination.
    ASSERT_TRUE(LoadSetupDescriptionWith(
        "<Program><Dst>"
        "<x64 ID=\"UP\">\\" + Narrow(top) + "\\x64\\..\\Victim</x64>"
        "<x64 ID=\"BESIDE\"> (" + Narrow(top) + ")</x64>"
        "<x64 ID=\"OK\">\\" + Narrow(top) + "\\x64</x64>"
        "</Dst>"
        "<sourcefile Dst=\"UP\">a.dll</sourcefile>"
        "<sourcefile Dst=\"BESIDE\">c.dll</sourcefile>"
        "<sourcefile Dst=\"OK\">..</sourcefile>"
        "<sourcefile Dst=\"OK\">x64/../../Victim/b.dll</sourcefile>"
        "</Program>"));

    TraceRecorder trace;
    {
        OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &RecordSleep);
        DeleteProgramFiles();
    }

    EXPECT_TRUE(FileExists(base + L"\\Victim\\a.dll"));
    EXPECT_TRUE(FileExists(base + L"\\Victim\\b.dll"));
    EXPECT_TRUE(FileExists(beside + L"\\c.dll"));
    // The OK destination folder itself survives the ".." file name.
    EXPECT_TRUE(FolderExists(base + L"\\x64"));
    auto lines = trace.Lines();
    // A refused destination is traced with its text as the description gives it, not with the
    // composed path.
    EXPECT_TRUE(TracedWith(lines, kDestinationRefusedLine, L"\\" + top + L"\\x64\\..\\Victim"));
    EXPECT_TRUE(TracedWith(lines, kDestinationRefusedLine, L" (" + top + L")"));
    EXPECT_TRUE(TracedWith(lines, kFileNameRefusedLine, L".."));
    EXPECT_TRUE(TracedWith(lines, kFileNameRefusedLine, L"x64/../../Victim/b.dll"));
    // No deleting line at all: every destination and file name was refused before anything was
    // looked for.
    EXPECT_EQ(CountLines(lines, kDeletingLine), 0);

    // These folders are outside ScratchFolder, so they are removed here.
    RemoveTree(beside);
    RemoveTree(base);
}

// ---- DeleteUiDataFile and DeleteFaxDataFile ---------------------------------------------

TEST_F(FilesFoldersTest, DataFilesAreDeletedFromTheRoamingApplicationDataFolder)
{
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring ui = UniqueName(L"VxPrintUI") + L".dat";
    const std::wstring fax = UniqueName(L"VxFaxBook") + L".dat";
    const std::wstring above = UniqueName(L"VxAbove") + L".dat";
    // The folder just above the roaming application-data folder. A file there must survive a
    // climbing name.
    const std::wstring aboveFolder = appData.substr(0, appData.rfind(L'\\'));
    ASSERT_TRUE(WriteTextFile(appData + L"\\" + ui, "x"));
    // The ui file is read-only, so DeleteUiDataFile must also delete a read-only file.
    ASSERT_TRUE(SetReadOnly(appData + L"\\" + ui));
    ASSERT_TRUE(WriteTextFile(appData + L"\\" + fax, "x"));
    ASSERT_TRUE(WriteTextFile(aboveFolder + L"\\" + above, "x"));

    struct Case {
        const char* what;
        std::string body;
        Outcome (*operation)();
        bool deleted;
    };
    // The cases run in order against the same files. The read-only case is the one that deletes
    // the ui file, after the missing-name case left it in place.
    const Case cases[] = {
        {"no uidat element", "<CreateFolder><faxdat>other.dat</faxdat></CreateFolder>", &DeleteUiDataFile, false},
        {"no such file", "<CreateFolder>" + Element("uidat", ui + L".old") + "</CreateFolder>", &DeleteUiDataFile, false},
        {"read-only ui file", "<CreateFolder>" + Element("uidat", ui) + "</CreateFolder>", &DeleteUiDataFile, true},
        {"fax file", "<CreateFolder>" + Element("faxdat", fax) + "</CreateFolder>", &DeleteFaxDataFile, true},
        {"climbing name", "<CreateFolder>" + Element("uidat", L"..\\" + above) + "</CreateFolder>", &DeleteUiDataFile,
         false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadSetupDescriptionWith(c.body)) << c.what;
        Outcome result = c.operation();
        // In this test a nonzero code means that a file went. kRemoved goes with a deletion, and
        // kNothingThere with everything else, the refused climbing name included.
        EXPECT_EQ(result.code != 0, c.deleted) << c.what;
        EXPECT_EQ(c.deleted ? OutcomeKind::kRemoved : OutcomeKind::kNothingThere, result.kind) << c.what;
    }
    EXPECT_FALSE(FileExists(appData + L"\\" + ui));
    EXPECT_FALSE(FileExists(appData + L"\\" + fax));
    EXPECT_TRUE(FileExists(aboveFolder + L"\\" + above));

    UnloadSetupDescription();
    ASSERT_TRUE(WriteTextFile(appData + L"\\" + ui, "x"));
    // With no description loaded, the call gives code 0 and the file that was written again stays.
    EXPECT_EQ(DeleteUiDataFile().code, 0);  // no setup description
    EXPECT_TRUE(FileExists(appData + L"\\" + ui));

    // The ui file written again and the file above are outside any scratch folder, so they are
    // removed here.
    DeleteFileW((appData + L"\\" + ui).c_str());
    DeleteFileW((aboveFolder + L"\\" + above).c_str());
}

// ---- DeleteStartMenuFolder and RemoveEmptySuiteFolders -----------------------------------

TEST_F(FilesFoldersTest, StartMenuFolderOfEachModelThenEmptySuiteFolders)
{
    // The Start-menu folder as the registry names it. The suite's menu folders are made under it.
    const std::wstring programs = CommonProgramsFolder();
    ASSERT_FALSE(programs.empty());
    const std::wstring suite = UniqueName(L"VxMenu");
    const std::wstring menu = programs + L"\\" + suite;
    // Empty folders of the suite's name in the Windows folder and at the drive root. An empty
    // folder in the system folder gets a file in it, so each candidate of RemoveEmptySuiteFolders
    // can be seen.
    const std::wstring inWindows = WindowsFolder() + L"\\" + suite;
    const std::wstring inSystem = SystemFolder() + L"\\" + suite;
    const std::wstring atRoot = L"C:\\" + suite;
    ASSERT_TRUE(MakeFolders(menu + L"\\Vellix LX-2100 Series"));
    ASSERT_TRUE(MakeFolders(menu + L"\\Vellix MF-3300 Series"));
    ASSERT_TRUE(WriteTextFile(menu + L"\\Vellix LX-2100 Series\\Status Monitor.lnk", "x"));
    ASSERT_TRUE(WriteTextFile(menu + L"\\Vellix MF-3300 Series\\Scan Tool.lnk", "x"));
    ASSERT_TRUE(MakeFolders(inWindows));
    ASSERT_TRUE(MakeFolders(inSystem));
    ASSERT_TRUE(WriteTextFile(inSystem + L"\\Uninstall.exe", "x"));
    ASSERT_TRUE(MakeFolders(atRoot));
    // The documented form, with its own leading backslash: the paths composed from it hold a
    // doubled backslash.
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml({L"\\" + suite, L"\\Second"})));

    // Filled with an unrelated text, so the check after the call shows that the call wrote it.
    wchar_t stored[1024] = L"from an earlier run";
    // Code 1. Only the named model's folder goes; the other model's folder and its shortcut stay.
    EXPECT_EQ(DeleteStartMenuFolder(L"Vellix LX-2100 Series", stored).code, 1);
    EXPECT_EQ(std::wstring(stored), programs);
    EXPECT_FALSE(FolderExists(menu + L"\\Vellix LX-2100 Series"));
    EXPECT_TRUE(FileExists(menu + L"\\Vellix MF-3300 Series\\Scan Tool.lnk"));

    // Before any Start-menu folder is known, that candidate is skipped: not taken from the root.
    RemoveEmptySuiteFolders(L"");
    EXPECT_TRUE(FolderExists(atRoot));
    EXPECT_FALSE(FolderExists(inWindows));
    EXPECT_TRUE(FolderExists(menu));

    EXPECT_EQ(DeleteStartMenuFolder(L"Vellix MF-3300 Series", stored).code, 1);
    // With the stored Start-menu folder, the suite's menu folder, empty now, goes as well. The
    // system folder's suite folder stays because it holds a file.
    RemoveEmptySuiteFolders(stored);
    EXPECT_FALSE(FolderExists(menu));
    EXPECT_TRUE(FileExists(inSystem + L"\\Uninstall.exe"));

    // RemoveTree cleans up whatever any failing expectation left behind.
    RemoveTree(menu);
    RemoveTree(inWindows);
    RemoveTree(inSystem);
    RemoveTree(atRoot);
}

// A model name that names no folder of its own would name the suite's Start-menu folder, where
// the vendor's other products keep theirs, or a folder beside it: nothing is deleted.
TEST_F(FilesFoldersTest, ModelNameThatNamesNoFolderOfItsOwnDeletesNothing)
{
    const std::wstring programs = CommonProgramsFolder();
    ASSERT_FALSE(programs.empty());
    const std::wstring suite = UniqueName(L"VxMenu");
    // A product beside the model inside the suite's menu folder, and a folder beside the suite's
    // whose name starts with it.
    const std::wstring other = programs + L"\\" + suite + L"\\Other Product\\Readme.lnk";
    const std::wstring beside = programs + L"\\" + suite + L"Beside\\Readme.lnk";
    ASSERT_TRUE(MakeFolders(programs + L"\\" + suite + L"\\Other Product"));
    ASSERT_TRUE(MakeFolders(programs + L"\\" + suite + L"Beside"));
    ASSERT_TRUE(WriteTextFile(other, "x"));
    ASSERT_TRUE(WriteTextFile(beside, "x"));
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml({L"\\" + suite})));

    // Empty, blank, the current folder, the parent folder, climbing with either separator, and a
    // name that climbs back out of a subfolder. None names a folder below the suite's menu folder.
    const std::wstring names[] = {L"", L"   ", L".", L"..", L"..\\" + suite + L"Beside", L"../" + suite + L"Beside",
                                  L"Other Product\\.."};
    for (const std::wstring& name : names) {
        SCOPED_TRACE(Narrow(name));
        TraceRecorder trace;
        wchar_t stored[1024] = {};
        // Each call still gives code 1 and stores the Start-menu folder, but deletes nothing.
        EXPECT_EQ(DeleteStartMenuFolder(name.c_str(), stored).code, 1);
        EXPECT_EQ(std::wstring(stored), programs);
        EXPECT_TRUE(FileExists(other));
        EXPECT_TRUE(FileExists(beside));
        // The trace holds exactly the refusal line and the name as given.
        EXPECT_EQ(trace.Lines(), (std::vector<std::wstring>{
                                     L"Start-menu folder refused, the model name names no folder of its own:", name}));
    }

    RemoveTree(programs + L"\\" + suite);
    RemoveTree(programs + L"\\" + suite + L"Beside");
}

UINT WINAPI WindowsOnDriveD(LPWSTR buffer, UINT size)
{
    // GetWindowsDirectoryW's convention: a buffer that is too small gets the size needed,
    // terminator included (11). Otherwise the text is copied and its length without the terminator
    // (10) is returned.
    const wchar_t folder[] = L"D:\\WINDOWS";
    if (size < ARRAYSIZE(folder))
        return ARRAYSIZE(folder);
    wcscpy(buffer, folder);
    return ARRAYSIZE(folder) - 1;
}

LSTATUS WINAPI MissingValue(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD)
{
    // Every value asked for is answered as not found.
    return ERROR_FILE_NOT_FOUND;
}

TEST_F(FilesFoldersTest, StartMenuFolderOnTheWindowsDriveOrNoneAtAll)
{
    const std::wstring programs = CommonProgramsFolder();
    // The drive-D case below relies on the programs folder being on drive C:.
    ASSERT_EQ(programs.rfind(L"C:\\", 0), 0u);
    const std::wstring suite = UniqueName(L"VxKeep");
    const std::wstring model = programs + L"\\" + suite + L"\\Model";
    ASSERT_TRUE(MakeFolders(model));
    ASSERT_TRUE(WriteTextFile(model + L"\\x.lnk", "x"));
    // Without the leading backslash: the piece is joined to the Start-menu folder as given.
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml({suite})));

    wchar_t stored[1024] = L"untouched";
    {
        // With the value missing, the stored text is left as it was, and nothing is deleted.
        OVERRIDE_IMPORT(value, "advapi32.dll", RegQueryValueExW, &MissingValue);
        EXPECT_EQ(DeleteStartMenuFolder(L"Model", stored).code, 1);
    }
    EXPECT_EQ(std::wstring(stored), L"untouched");
    EXPECT_TRUE(FileExists(model + L"\\x.lnk"));

    {
        OVERRIDE_IMPORT(windows, "kernel32.dll", GetWindowsDirectoryW, &WindowsOnDriveD);
        EXPECT_EQ(DeleteStartMenuFolder(L"Model", stored).code, 1);
    }
    // The stored folder follows the Windows drive, D: instead of C:, with the rest of the registry
    // path. Example: "C:\ProgramData\..." is stored as "D:\ProgramData\...".
    EXPECT_EQ(std::wstring(stored), L"D" + programs.substr(1));
    EXPECT_TRUE(FileExists(model + L"\\x.lnk"));  // the folder of drive D: was meant

    // Without a suite folder text the Start-menu folder is still taken, and nothing deleted.
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml({})));
    stored[0] = L'\0';
    // With no Dir piece, even a model name that includes the suite's folder deletes nothing. The
    // Start-menu folder is still stored.
    EXPECT_EQ(DeleteStartMenuFolder((suite + L"\\Model").c_str(), stored).code, 1);
    EXPECT_EQ(std::wstring(stored), programs);
    EXPECT_TRUE(FileExists(model + L"\\x.lnk"));

    // A first piece that names no folder is refused: the Start-menu folder itself is not a base
    // for the model's folder.
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml({L"\\"})));
    TraceRecorder trace;
    EXPECT_EQ(DeleteStartMenuFolder(suite.c_str(), stored).code, 1);
    RemoveEmptySuiteFolders(stored);
    EXPECT_TRUE(FileExists(model + L"\\x.lnk"));
    // The refusal of the "\" piece is traced twice, once by DeleteStartMenuFolder and once by
    // RemoveEmptySuiteFolders, and nothing else is traced.
    EXPECT_EQ(trace.Lines(), (std::vector<std::wstring>{kPiecesRefusedLine, L"\\", kPiecesRefusedLine, L"\\"}));

    RemoveTree(programs + L"\\" + suite);
}

// ---- DeleteProfileDataFolders -------------------------------------------------------------

// A user profile of the test: its ProfileList subkey and its folder, removed at the end.
class TestProfile {
public:
    // created_ is set only when the key did not exist before and was made with the folder as
    // ProfileImagePath. An existing profile key is never taken over, and so never deleted.
    TestProfile(const std::wstring& subkey, const std::wstring& folder) : subkey_(subkey), folder_(folder)
    {
        created_ = !KeyExists(HKEY_LOCAL_MACHINE, key()) &&
                   CreateKeyWithValue(HKEY_LOCAL_MACHINE, key(), L"ProfileImagePath", folder_);
    }
    ~TestProfile()
    {
        if (created_)
            DeleteKeyTree(HKEY_LOCAL_MACHINE, key());
        // The folder is removed whether or not the key was created.
        RemoveTree(folder_);
    }
    bool created() const { return created_; }
    std::wstring key() const { return std::wstring(kProfileListKey) + L"\\" + subkey_; }
    // Stores the profile's folder as Windows does: an expandable text with %SystemDrive%.
    bool StoreWithSystemDrive() const
    {
        std::wstring stored = L"%SystemDrive%" + folder_.substr(2);
        // The size is in bytes and includes the terminator: (length + 1) * 2.
        return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key().c_str(), L"ProfileImagePath", REG_EXPAND_SZ, stored.c_str(),
                               static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

private:
    std::wstring subkey_;
    std::wstring folder_;
    bool created_ = false;
};

// A path that leads into a protected folder through a link in one of its parents is judged by
// where it really lies.
TEST_F(FilesFoldersTest, DeleteFolderTreeRefusesAPathThatALinkLeadsIntoAProtectedFolder)
{
    ScratchFolder scratch(L"ffl");
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    // Another user's profile folder, a sibling of the current one, listed in ProfileList by
    // TestProfile.
    const std::wstring other = profile.substr(0, profile.rfind(L'\\')) + L"\\" + UniqueName(L"vxlinked");
    TestProfile otherProfile(L"S-1-5-21-" + UniqueName(L"6"), other);
    ASSERT_TRUE(otherProfile.created());
    ASSERT_TRUE(MakeFolders(other + L"\\AppData\\Roaming"));
    ASSERT_TRUE(WriteTextFile(other + L"\\AppData\\Roaming\\settings.dat", "the user's"));
    ASSERT_TRUE(MakeHostLink(scratch / L"ToProfile", other)) << "host links are needed for this test";
    // A path that reads as lying in the scratch folder but leads into the other profile's roaming
    // application-data folder.
    const std::wstring throughLink = scratch / L"ToProfile\\AppData\\Roaming";

    TraceRecorder trace;
    // Refused as a protected folder, code 3. The user's file stays.
    EXPECT_EQ(DeleteFolderTree(throughLink.c_str()).code, 3);

    EXPECT_TRUE(FileExists(other + L"\\AppData\\Roaming\\settings.dat"));
    EXPECT_TRUE(TracedWith(trace.Lines(), kRefusedLine, throughLink));
    RemoveHostLink(scratch / L"ToProfile");
}

TEST_F(FilesFoldersTest, ProfileDataFoldersOfEveryListedProfileAreDeleted)
{
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    // The test relies on this layout and on the profile list naming the current profile under
    // S-1-5-21-0-0-0-1000, compared without regard to case.
    ASSERT_EQ(appData, profile + L"\\AppData\\Roaming");
    ASSERT_EQ(Upper(ReadStringValue(HKEY_LOCAL_MACHINE, std::wstring(kProfileListKey) + L"\\S-1-5-21-0-0-0-1000",
                                    L"ProfileImagePath")),
              Upper(profile));
    const std::wstring users = profile.substr(0, profile.rfind(L'\\'));
    const std::wstring suite = UniqueName(L"VxData");
    const std::wstring other = users + L"\\" + UniqueName(L"vxuser");
    const std::wstring service = users + L"\\" + UniqueName(L"vxservice");
    TestProfile otherProfile(L"S-1-5-21-" + UniqueName(L"9"), other);
    // S-1-5-19 is a well-known service account. Its profile is listed but must be left alone.
    TestProfile serviceProfile(L"S-1-5-19", service);
    ASSERT_TRUE(otherProfile.created() && serviceProfile.created());
    // The same suite tree is made in three roaming application-data folders: the current
    // profile's, the other user's, and the service's.
    for (const std::wstring& roaming : {appData, other + L"\\AppData\\Roaming", service + L"\\AppData\\Roaming"}) {
        ASSERT_TRUE(MakeFolders(roaming + L"\\" + suite + L"\\Suite\\Cache"));
        ASSERT_TRUE(WriteTextFile(roaming + L"\\" + suite + L"\\Suite\\Cache\\a.dat", "x"));
    }
    // A file in the other profile's own folder. It must stay untouched while the suite folder
    // below is deleted.
    ASSERT_TRUE(WriteTextFile(other + L"\\NTUSER.DAT", "keeps the profile folder"));
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml({L"\\" + suite, L"\\Suite"})));
    TraceRecorder trace;

    DeleteProfileDataFolders();

    EXPECT_FALSE(FolderExists(appData + L"\\" + suite));
    EXPECT_TRUE(FolderExists(appData));
    // The chain of empty folders stops below the other profile's application-data folder too.
    EXPECT_FALSE(FolderExists(other + L"\\AppData\\Roaming\\" + suite));
    EXPECT_TRUE(FolderExists(other + L"\\AppData\\Roaming"));
    EXPECT_TRUE(FileExists(other + L"\\NTUSER.DAT"));
    // The service profile's suite data stays in full.
    EXPECT_TRUE(FileExists(service + L"\\AppData\\Roaming\\" + suite + L"\\Suite\\Cache\\a.dat"));
}

// ---- links above and inside a suite folder -------------------------------------------------

// An ordinary user owns the folders of a profile and can make any of them a link: at every
// level between another listed profile's folder and the suite's folder in it, a link that
// leads to a folder holding folders and files of the suite's names. Nothing behind it is
// deleted, the link stays, a trace line names it; a plain profile's suite folder still goes.
TEST_F(FilesFoldersTest, ProfileDataPassLeavesALinkAtAnyLevelAndWhatItLeadsTo)
{
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    const std::wstring users = profile.substr(0, profile.rfind(L'\\'));
    const std::wstring top = UniqueName(L"VxLinked");
    // The suite's folder relative to a profile folder, made from the two pieces of the
    // description.
    const std::wstring suiteFolder = L"AppData\\Roaming\\" + top + L"\\Suite";
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml({L"\\" + top, L"\\Suite"})));
    // Where the link is made, below the profile's folder: each level down to the suite's folder.
    const std::wstring levels[] = {L"AppData", L"AppData\\Roaming", L"AppData\\Roaming\\" + top, suiteFolder};
    for (const std::wstring& level : levels) {
        SCOPED_TRACE(Narrow(level));
        ScratchFolder elsewhere(L"ffw");
        const std::wstring linked = users + L"\\" + UniqueName(L"vxlinked");
        const std::wstring plain = users + L"\\" + UniqueName(L"vxplain");
        // New profiles for each run, removed at the end of the run by their destructors.
        TestProfile linkedProfile(L"S-1-5-21-" + UniqueName(L"5"), linked);
        TestProfile plainProfile(L"S-1-5-21-" + UniqueName(L"4"), plain);
        ASSERT_TRUE(linkedProfile.created() && plainProfile.created());
        // Behind the link: the rest of the way down, with the suite's folders and files.
        const std::wstring target = elsewhere / L"Target";
        // The part of the suite folder's path below the link's level is rebuilt behind the target.
        // At the level "AppData", "\Roaming\<top>\Suite" is appended to Target. At the last level
        // the rest is empty, and Target itself plays the suite folder.
        const std::wstring behind = target + suiteFolder.substr(level.size());
        ASSERT_TRUE(MakeFolders(behind + L"\\Cache"));
        ASSERT_TRUE(WriteTextFile(behind + L"\\settings.dat", "not the suite's"));
        ASSERT_TRUE(WriteTextFile(behind + L"\\Cache\\a.dat", "not the suite's"));
        const std::wstring link = linked + L"\\" + level;
        // The folders above the link are made first, so the link can be created at its level.
        ASSERT_TRUE(MakeFolders(link.substr(0, link.rfind(L'\\'))));
        ASSERT_TRUE(MakeHostLink(link, target)) << "host links are needed for this test";
        // Checks that the link leads where meant before the operation runs.
        ASSERT_TRUE(FileExists(linked + L"\\" + suiteFolder + L"\\Cache\\a.dat")) << "reached through the link";
        ASSERT_TRUE(MakeFolders(plain + L"\\" + suiteFolder + L"\\Cache"));
        ASSERT_TRUE(WriteTextFile(plain + L"\\" + suiteFolder + L"\\Cache\\a.dat", "the suite's"));

        TraceRecorder trace;
        DeleteProfileDataFolders();

        EXPECT_TRUE(FileExists(behind + L"\\settings.dat"));
        EXPECT_TRUE(FileExists(behind + L"\\Cache\\a.dat"));
        EXPECT_TRUE(IsReparsePoint(link));
        EXPECT_TRUE(TracedWith(trace.Lines(), kReparseLine, link));
        // The plain profile's suite folder and its emptied top folder go, and its roaming folder
        // stays.
        EXPECT_FALSE(FolderExists(plain + L"\\AppData\\Roaming\\" + top));
        EXPECT_TRUE(FolderExists(plain + L"\\AppData\\Roaming"));
        // The link is removed before the profile's folder is deleted, so that cleanup never walks
        // through it.
        RemoveHostLink(link);
    }
}

// While a tree is deleted, every folder from the trusted one above it down to it, and each
// folder being emptied, is held open: none of them can be renamed away, and a link put in its
// place, before the deletion is over.
std::vector<std::wstring> g_renameTries;
// The error of each rename tried, in the order of g_renameTries, with ERROR_SUCCESS where a rename
// went through.
std::vector<DWORD> g_renameAnswers;

BOOL WINAPI TryRenamesFirst(HANDLE item, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size)
{
    // Renames are tried only at the first deletion by handle. The still-empty answer list marks
    // that first call, so the folders are all in place when they are tried.
    if (kind == FileDispositionInfo && g_renameAnswers.empty()) {
        for (const std::wstring& folder : g_renameTries) {
            const std::wstring away = folder + L"-away";
            BOOL renamed = MoveFileExW(folder.c_str(), away.c_str(), 0);
            g_renameAnswers.push_back(renamed ? ERROR_SUCCESS : GetLastError());
            // A folder that could be renamed is moved back at once, so the deletion goes on as it
            // would have.
            if (renamed)
                MoveFileExW(away.c_str(), folder.c_str(), 0);
        }
    }
    // Every call, including the first, is passed on to the real function, so the tree is really
    // deleted.
    return g_setInformation(item, kind, info, size);
}

TEST_F(FilesFoldersTest, NoFolderOnTheWayCanBeSwappedWhileATreeIsDeleted)
{
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring top = appData + L"\\" + UniqueName(L"VxHeld");
    const std::wstring suite = top + L"\\Suite";
    ASSERT_TRUE(MakeFolders(suite + L"\\Cache"));
    ASSERT_TRUE(WriteTextFile(suite + L"\\Cache\\a.dat", "x"));
    // Tried from the top folder down to the folder being emptied.
    g_renameTries = {top, suite, suite + L"\\Cache"};
    g_renameAnswers.clear();
    {
        OVERRIDE_IMPORT(byHandle, "kernel32.dll", SetFileInformationByHandle, &TryRenamesFirst);
        g_setInformation = byHandle.original<SetInformationFunction>();
        EXPECT_EQ(DeleteFolderTree(suite.c_str()).code, 0);
    }
    // Three answers means the renames were tried exactly once.
    ASSERT_EQ(g_renameAnswers.size(), 3u);
    for (DWORD answer : g_renameAnswers)
        EXPECT_NE(answer, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(FolderExists(suite));
    // The suite's top folder was not part of the deletion and is removed here.
    RemoveTree(top);
}

// A single file of the suite in a folder the user controls (a desktop shortcut, a data file):
// a link on the way leaves it where the link leads; a file reached without one goes, a
// read-only one only when its attributes are to be cleared.
TEST_F(FilesFoldersTest, SingleFileBehindALinkStays)
{
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    ScratchFolder elsewhere(L"ffs");
    ASSERT_TRUE(WriteTextFile(elsewhere / L"Vellix.lnk", "not the suite's"));
    // A link in the roaming folder that leads to a scratch folder holding a file named like the
    // suite's shortcut.
    const std::wstring link = appData + L"\\" + UniqueName(L"VxDesk");
    ASSERT_TRUE(MakeHostLink(link, elsewhere.Path())) << "host links are needed for this test";
    const std::wstring real = appData + L"\\" + UniqueName(L"VxReal");
    ASSERT_TRUE(MakeFolders(real));
    ASSERT_TRUE(WriteTextFile(real + L"\\plain.lnk", "x"));
    ASSERT_TRUE(WriteTextFile(real + L"\\locked.lnk", "x"));
    ASSERT_TRUE(SetReadOnly(real + L"\\locked.lnk"));

    TraceRecorder trace;
    // The link is met on the way to the file: false, the file behind it stays, and the trace holds
    // exactly the link line and the link.
    EXPECT_FALSE(DeleteSingleFile((link + L"\\Vellix.lnk").c_str(), true));
    EXPECT_TRUE(FileExists(elsewhere / L"Vellix.lnk"));
    EXPECT_TRUE(IsReparsePoint(link));
    EXPECT_EQ(trace.Lines(), (std::vector<std::wstring>{kReparseLine, link}));

    EXPECT_TRUE(DeleteSingleFile((real + L"\\plain.lnk").c_str(), false));
    // The second argument decides whether a read-only file goes. With false, the read-only file
    // stays and false is returned; with true, it goes.
    EXPECT_FALSE(DeleteSingleFile((real + L"\\locked.lnk").c_str(), false));
    EXPECT_TRUE(FileExists(real + L"\\locked.lnk"));
    EXPECT_TRUE(DeleteSingleFile((real + L"\\locked.lnk").c_str(), true));
    EXPECT_FALSE(FileExists(real + L"\\plain.lnk"));
    EXPECT_FALSE(FileExists(real + L"\\locked.lnk"));
    // A missing file and a folder both give false, and the folder stays.
    EXPECT_FALSE(DeleteSingleFile((real + L"\\missing.lnk").c_str(), true));
    EXPECT_FALSE(DeleteSingleFile(real.c_str(), true)) << "a folder is no file";
    EXPECT_TRUE(FolderExists(real));

    RemoveHostLink(link);
    RemoveTree(real);
}

TEST_F(FilesFoldersTest, ProfileDataFoldersNeedASuiteFolderBelowApplicationData)
{
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring suite = UniqueName(L"VxNone");
    ASSERT_TRUE(MakeFolders(appData + L"\\" + suite + L"\\Suite"));
    ASSERT_TRUE(WriteTextFile(appData + L"\\" + suite + L"\\Suite\\a.dat", "x"));

    // The trace shows where each case stops: without a text that names a folder the operation
    // ends before any profile is looked at (else the application-data folder itself would be
    // the target, refused as a protected folder with a line of its own).
    struct Case {
        const char* what;
        std::vector<std::wstring> pieces;
        std::vector<std::wstring> trace;
    };
    // Each case gives pieces and the exact trace expected. "no Dir" ends silently. Every other
    // case traces one refusal that names the offending piece as written, and the suite's file
    // stays.
    const Case cases[] = {
        {"no Dir", {}, {}},
        {"empty Dir", {L""}, {kPiecesRefusedLine, L""}},
        {"an empty piece after a folder", {L"\\" + suite, L""}, {kPiecesRefusedLine, L""}},
        {"a bare backslash", {L"\\"}, {kPiecesRefusedLine, L"\\"}},
        {"backslashes only after a folder", {L"\\" + suite, L"\\\\"}, {kPiecesRefusedLine, L"\\\\"}},
        {"climbing", {L"\\" + suite, L"\\Suite\\..\\.."}, {kPiecesRefusedLine, L"\\Suite\\..\\.."}},
        {"no leading backslash", {suite}, {kPiecesRefusedLine, suite}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml(c.pieces))) << c.what;
        TraceRecorder trace;
        DeleteProfileDataFolders();
        EXPECT_TRUE(FileExists(appData + L"\\" + suite + L"\\Suite\\a.dat")) << c.what;
        EXPECT_EQ(trace.Lines(), c.trace) << c.what;
    }
    RemoveTree(appData + L"\\" + suite);
}

TEST_F(FilesFoldersTest, ProfileDataFolderPieceMayNameFoldersTwoLevelsDown)
{
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring suite = UniqueName(L"VxDeep");
    ASSERT_TRUE(MakeFolders(appData + L"\\" + suite + L"\\Suite\\Cache"));
    ASSERT_TRUE(WriteTextFile(appData + L"\\" + suite + L"\\Suite\\Cache\\a.dat", "x"));
    ASSERT_TRUE(WriteTextFile(appData + L"\\" + suite + L"\\keep.dat", "beside the suite folder"));
    // A single piece of two levels names a folder two levels below the application-data folder.
    // Only that folder goes; the file beside it in the top folder stays.
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml({L"\\" + suite + L"\\Suite"})));

    TraceRecorder trace;
    DeleteProfileDataFolders();

    EXPECT_FALSE(FolderExists(appData + L"\\" + suite + L"\\Suite"));
    EXPECT_TRUE(FileExists(appData + L"\\" + suite + L"\\keep.dat"));
    // No refusal is traced at all.
    EXPECT_FALSE(trace.Contains(kPiecesRefusedLine));
    RemoveTree(appData + L"\\" + suite);
}

// ---- protected folders in any letter case ------------------------------------------------

DWORD WINAPI NoFinalPath(HANDLE, LPWSTR, DWORD, DWORD)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

std::wstring Lower(std::wstring text)
{
    // Lower-cases one character at a time, so the same folders can also be given in lower case.
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// Windows often names its folders in another letter case than the one on disk (C:\WINDOWS\system32
// for C:\Windows\System32), and where a path really lies cannot always be read: the machine's
// folders, and those of every listed profile, are known whatever the letter case.
TEST_F(FilesFoldersTest, ProtectedFoldersOfTheMachineAndEveryProfileInAnyLetterCase)
{
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    const std::wstring users = profile.substr(0, profile.rfind(L'\\'));
    const std::wstring other = users + L"\\" + UniqueName(L"vxother");
    const std::wstring expandable = users + L"\\" + UniqueName(L"vxexpand");
    TestProfile otherProfile(L"S-1-5-21-" + UniqueName(L"8"), other);
    TestProfile expandableProfile(L"S-1-5-21-" + UniqueName(L"7"), expandable);
    ASSERT_TRUE(otherProfile.created() && expandableProfile.created());
    // The second profile's folder is stored in the expandable %SystemDrive% form, so the
    // protection must expand it before comparing.
    ASSERT_TRUE(expandableProfile.StoreWithSystemDrive());
    std::vector<std::wstring> folders = {WindowsFolder(), SystemFolder(), ShellFolder(CSIDL_PROGRAM_FILES),
                                         profile, ShellFolder(CSIDL_APPDATA)};
    for (const std::wstring& user : {other, expandable}) {
        // Each listed profile's folder, the AppData folders below it, and the older "Application
        // Data" folder must all be recognized.
        for (const wchar_t* below : {L"", L"\\AppData", L"\\AppData\\Roaming", L"\\AppData\\Local",
                                     L"\\Application Data"}) {
            ASSERT_TRUE(MakeFolders(user + below));
            folders.push_back(user + below);
        }
    }

    TraceRecorder trace;
    g_deletionCalls.clear();
    {
        // With final paths unreadable and every deletion recorded, each folder must be refused on
        // its name in both letter cases.
        OVERRIDE_IMPORT(finalPath, "kernel32.dll", GetFinalPathNameByHandleW, &NoFinalPath);
        OVERRIDE_IMPORT(find, "kernel32.dll", FindFirstFileW, &RecordFindFirstFile);
        OVERRIDE_IMPORT(removeFolder, "kernel32.dll", RemoveDirectoryW, &RecordPathCall);
        OVERRIDE_IMPORT(deleteFile, "kernel32.dll", DeleteFileW, &RecordPathCall);
        OVERRIDE_IMPORT(attributes, "kernel32.dll", SetFileAttributesW, &RecordSetAttributes);
        OVERRIDE_IMPORT(empty, "shlwapi.dll", PathIsDirectoryEmptyW, &ReportEmpty);
        OVERRIDE_IMPORT(byHandle, "kernel32.dll", SetFileInformationByHandle, &RecordHandleCall);
        for (const std::wstring& folder : folders) {
            // Both the upper-case and the lower-case form of each folder are refused, and each is
            // traced as given.
            for (const std::wstring& path : {Upper(folder), Lower(folder)}) {
                EXPECT_EQ(DeleteFolderTree(path.c_str()).code, 3) << Narrow(path);
                EXPECT_TRUE(TracedWith(trace.Lines(), kRefusedLine, path)) << Narrow(path);
            }
        }
        // Checked inside the block, while the overrides are still in place.
        EXPECT_TRUE(g_deletionCalls.empty()) << Narrow(g_deletionCalls.front());
    }

    // The chain of empty folders stops below another profile's application-data folder.
    const std::wstring suite = expandable + L"\\AppData\\Roaming\\VxSuite";
    ASSERT_TRUE(MakeFolders(suite + L"\\Model"));
    g_deletionCalls.clear();
    {
        OVERRIDE_IMPORT(empty, "shlwapi.dll", PathIsDirectoryEmptyW, &ReportEmpty);
        OVERRIDE_IMPORT(byHandle, "kernel32.dll", SetFileInformationByHandle, &RecordHandleCall);
        // The path is handed over in upper case. The chain still stops below that profile's
        // roaming folder: only Model and VxSuite are recorded.
        EXPECT_EQ(RemoveEmptyFolderChain(Upper(suite + L"\\Model").c_str()).code, 0);
    }
    EXPECT_EQ(Uppered(g_deletionCalls), Uppered({suite + L"\\Model", suite}));
}

// ---- the older profile layout ------------------------------------------------------------

std::wstring g_legacyAppData;
using ShellFolderFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
// The real SHGetFolderPathW, taken from the override. Every request other than application data is
// passed on to it.
ShellFolderFunction g_shellFolder = nullptr;

HRESULT WINAPI LegacyShellFolder(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path)
{
    // The mask 0xff drops flag bits such as CSIDL_FLAG_CREATE, so an application-data request is
    // caught with or without them.
    if ((csidl & 0xff) != CSIDL_APPDATA)
        return g_shellFolder(owner, csidl, token, flags, path);
    // Copied without a size check into the caller's buffer; the text set by the test is short
    // enough for MAX_PATH.
    wcscpy(path, g_legacyAppData.c_str());
    return S_OK;
}

TEST_F(FilesFoldersTest, ProfileDataFoldersInTheOlderProfileLayout)
{
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    const std::wstring users = profile.substr(0, profile.rfind(L'\\'));
    const std::wstring suite = UniqueName(L"VxOld");
    const std::wstring legacy = profile + L"\\Application Data\\" + suite;
    const std::wstring modern = profile + L"\\AppData\\Roaming\\" + suite;
    ASSERT_TRUE(MakeFolders(legacy + L"\\Cache"));
    ASSERT_TRUE(MakeFolders(modern + L"\\Cache"));
    ASSERT_TRUE(WriteTextFile(legacy + L"\\Cache\\a.dat", "x"));
    ASSERT_TRUE(WriteTextFile(modern + L"\\Cache\\a.dat", "x"));
    ASSERT_TRUE(LoadSetupDescriptionWith(SuiteFolderXml({L"\\" + suite})));
    // Application data is answered in the older layout, as a folder named "Application Data"
    // directly below another profile folder.
    g_legacyAppData = users + L"\\Someone\\Application Data";

    {
        ImportOverride shellFolder("shell32.dll", "SHGetFolderPathW", reinterpret_cast<const void*>(&LegacyShellFolder));
        // The test stops if the override could not be put in place, because the layout would then
        // not be the older one.
        ASSERT_TRUE(shellFolder.active());
        g_shellFolder = shellFolder.original<ShellFolderFunction>();
        DeleteProfileDataFolders();
    }

    // The suite folder under the current profile's "Application Data" goes, and the copy under
    // AppData\Roaming stays.
    EXPECT_FALSE(FolderExists(legacy));
    EXPECT_TRUE(FileExists(modern + L"\\Cache\\a.dat"));
    // "Application Data" is not a folder of the prefix's layout, so the whole folder is removed
    // along with the remaining modern copy.
    RemoveTree(profile + L"\\Application Data");
    RemoveTree(modern);
}

}  // namespace
