// The exit script: its folder's name and access list, which paths it refuses, its text in the
// ANSI code page, which script is started (cmd's start recorded with the script as it was then,
// never made) and when it is refused, and real runs in a scratch folder of the prefix, where a stand-in process plays
// the running uninstaller and a scratch root plays the system directory.
#include "cleanup/exit_script.h"

#include "import_override.h"
#include "planted_programs.h"
#include "platform_state.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::wstring ReadBytes(const std::wstring& path, std::string* bytes)
{
    bytes->clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return L"missing";
    char buffer[8192];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes->append(buffer, read);
    CloseHandle(file);
    return L"";
}

// cmd from the system folder, as the script is started.
std::wstring CommandProcessor()
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\cmd.exe";
}

std::wstring SystemFolder()
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return system;
}

std::wstring ExpectedCommand(const std::wstring& script, const std::wstring& uninstaller,
                             const std::wstring& system = SystemFolder())
{
    return L"/d /v:off /s /c \"\"" + script + L"\" \"" + uninstaller + L"\" \"" + system + L"\"\"";
}

TEST(ExitScript, PathsThatCouldChangeTheScriptAreRefused)
{
    const std::wstring script = L"C:\\windows\\Temp\\VxUninstall-0A\\x.cmd";
    const std::wstring exe = L"C:\\windows\\system32\\V\\B\\C\\Uninstall.exe";
    const std::wstring system = L"C:\\windows\\system32";
    struct Case {
        const char* what;
        std::wstring uninstaller;
        std::wstring script;
        bool accepted;
        std::wstring system = L"C:\\windows\\system32";
    } cases[] = {
        {"plain", exe, script, true},
        {"ampersand, caret, bang, parentheses and spaces in the uninstaller's path",
         L"C:\\windows\\system32\\V &x^y!z!\\(B)\\C d\\Uninstall.exe", script, true},
        {"accents and CJK in the uninstaller's path",
         L"C:\\windows\\system32\\Vellix Pr\u00e9cis\\\u591a\u529f\u80fd \u00dcbersicht\\Setup\\Uninstall.exe", script,
         true},
        {"CJK in the script's folder", exe, L"C:\\windows\\Temp\\\u4e34\u65f6-0A\\x.cmd", true},
        {"quote", L"C:\\windows\\system32\\V\\B\"&del x\\C\\Uninstall.exe", script, false},
        {"percent", L"C:\\windows\\system32\\V\\%PATH%\\C\\Uninstall.exe", script, false},
        {"wildcard", L"C:\\windows\\system32\\V\\B*\\C\\Uninstall.exe", script, false},
        {"question mark", L"C:\\windows\\system32\\V\\B?\\C\\Uninstall.exe", script, false},
        {"pipe", L"C:\\windows\\system32\\V\\B|x\\C\\Uninstall.exe", script, false},
        {"line break", L"C:\\windows\\system32\\V\\B\r\ndel x\\C\\Uninstall.exe", script, false},
        {"relative", L"V\\B\\C\\Uninstall.exe", script, false},
        {"empty", L"", script, false},
        {"script path with a space", exe, L"C:\\Documents and Settings\\me\\Temp\\x.cmd", false},
        {"script path with a comma", exe, L"C:\\windows\\Temp\\a,C:\\x.cmd", false},
        {"script path with a semicolon", exe, L"C:\\windows\\Temp\\a;b\\x.cmd", false},
        {"script path with an equals sign", exe, L"C:\\windows\\Temp\\a=b\\x.cmd", false},
        {"script in a drive's root", exe, L"C:\\x.cmd", false},
        {"script path with an ampersand", exe, L"C:\\users\\a&b\\Temp\\x.cmd", false},
        {"script path with an opening parenthesis", exe, L"C:\\users\\a(b\\Temp\\x.cmd", false},
        {"script path with a closing parenthesis", exe, L"C:\\users\\a)b\\Temp\\x.cmd", false},
        {"script path with a caret", exe, L"C:\\users\\a^b\\Temp\\x.cmd", false},
        {"script path with a bang", exe, L"C:\\users\\a!b\\Temp\\x.cmd", false},
        {"script path with a percent", exe, L"C:\\users\\a%b\\Temp\\x.cmd", false},
        {"script path with a quote", exe, L"C:\\users\\a\"b\\Temp\\x.cmd", false},
        {"relative script path", exe, L"x.cmd", false},
        // The system folder reaches the second cmd unquoted, as the script's path does.
        {"system folder with a space", exe, script, false, L"C:\\Win dows\\system32"},
        {"system folder with a closing parenthesis", exe, script, false, L"C:\\windows)\\system32"},
        {"system folder with an ampersand", exe, script, false, L"C:\\win&x\\system32"},
        {"relative system folder", exe, script, false, L"system32"},
        {"no system folder", exe, script, false, L""},
    };
    for (const Case& c : cases) {
        TraceRecorder trace;
        wchar_t parameters[1024] = L"previous";
        bool composed =
            ComposeExitScriptCommand(c.uninstaller.c_str(), c.script.c_str(), c.system.c_str(), parameters, 1024);
        EXPECT_EQ(c.accepted, composed) << c.what;
        if (c.accepted) {
            // The paths only inside quotes, the uninstaller's and the system folder as the
            // script's arguments.
            EXPECT_EQ(ExpectedCommand(c.script, c.uninstaller, c.system), parameters) << c.what;
            EXPECT_TRUE(trace.Lines().empty()) << c.what;
        } else {
            EXPECT_STREQ(L"", parameters) << c.what;
            EXPECT_TRUE(trace.Contains(L"Exit script not written, a path cannot go into it safely:")) << c.what;
        }
    }
    wchar_t tooSmall[64] = {};
    EXPECT_FALSE(ComposeExitScriptCommand(exe.c_str(), script.c_str(), system.c_str(), tooSmall, 64));
    EXPECT_STREQ(L"", tooSmall);
}

// Opening `path` for `access` with every sharing allowed: refused while another handle
// excludes it.
bool CanOpen(const std::wstring& path, DWORD access)
{
    HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

TEST(ExitScript, TextIsAsciiWithoutAPathAndWrittenAsItIsToANewFileHeldReadOnly)
{
    // Whatever code page cmd reads it in, the script reads the same: no character beyond ASCII,
    // no path (the uninstaller's comes as the argument, the marker beside the script).
    const std::wstring script = kExitScriptText;
    for (wchar_t c : script)
        ASSERT_LE(static_cast<unsigned>(c), 0x7Fu);
    EXPECT_EQ(std::wstring::npos, script.find(L":\\"));
    EXPECT_NE(std::wstring::npos, script.find(L"set \"uninstaller=%~1\"\r\n"));
    EXPECT_NE(std::wstring::npos, script.find(L"set \"system=%~2\"\r\n"));
    EXPECT_NE(std::wstring::npos, script.find(std::wstring(L"%folder%\\") + kExitScriptMarkerName));
    EXPECT_NE(std::wstring::npos, script.find(L"setlocal DisableDelayedExpansion"));
    // Programs only by their full path in the system folder, with PATH and the working folder
    // set to it before the first one.
    const size_t pathSet = script.find(L"set \"PATH=%system%\"\r\n");
    EXPECT_LT(pathSet, script.find(L"cd /d \"%system%\"\r\n"));
    ASSERT_NE(std::wstring::npos, pathSet) << "PATH and the working folder are not set to the system folder";
    for (const wchar_t* program : {L"ping", L"cmd"}) {
        for (size_t at = script.find(std::wstring(program) + L" "); at != std::wstring::npos;
             at = script.find(std::wstring(program) + L" ", at + 1)) {
            EXPECT_GT(at, pathSet) << Narrow(program);
            EXPECT_EQ(L"%system%\\", script.substr(at - 9, 9)) << Narrow(program) << " by a bare name at " << at;
        }
    }

    ScratchFolder folder(L"xs");
    const std::wstring path = folder / L"x.cmd";
    HANDLE held = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(WriteExitScript(path.c_str(), kExitScriptText, &held));
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::string bytes;
    ReadBytes(path, &bytes);
    EXPECT_EQ(Narrow(kExitScriptText), bytes) << "one byte a character, no terminating zero";
    // Until the uninstaller ends, cmd can read it and no one can change or delete it.
    EXPECT_TRUE(CanOpen(path, GENERIC_READ));
    EXPECT_FALSE(CanOpen(path, GENERIC_WRITE));
    EXPECT_FALSE(CanOpen(path, FILE_APPEND_DATA));
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    CloseHandle(held);

    // A file of that name already there is not replaced, and nothing is held.
    held = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(WriteExitScript(path.c_str(), L"@echo off\r\nrem another\r\n", &held));
    EXPECT_EQ(INVALID_HANDLE_VALUE, held);
    ReadBytes(path, &bytes);
    EXPECT_EQ(Narrow(kExitScriptText), bytes);

    // A text beyond ASCII is refused, with a trace line, and leaves no file.
    for (const wchar_t* text : {L"rem caf\u00e9\r\n", L"del \"C:\\\u4e2d\\x.exe\"\r\n"}) {
        DeleteFileW(path.c_str());
        TraceRecorder trace;
        EXPECT_FALSE(WriteExitScript(path.c_str(), text, &held));
        EXPECT_FALSE(FileExists(path));
        EXPECT_TRUE(trace.Contains(L"Exit script not written, its text is not plain ASCII"));
    }
}

// ---- the script's folder -----------------------------------------------------------------
std::wstring WindowsTemp()
{
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Temp";
}

// The script folders now in the Windows temporary folder.
std::vector<std::wstring> ScriptFolders()
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((WindowsTemp() + L"\\VxUninstall-*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return found;
    do {
        found.push_back(WindowsTemp() + L"\\" + data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

// The folders made and the descriptor each was made with, as text (SDDL). Wine keeps no file
// descriptor (it reports the Unix owner and mode), so the folder is made for real and the
// descriptor is read where Windows applies it whole or fails the call: at its creation.
std::vector<std::wstring> g_madeFolders;
std::vector<std::wstring> g_madeWith;
decltype(&CreateDirectoryW) g_realCreateDirectory = nullptr;  // the import's own, to call through

BOOL WINAPI RecordedDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES security)
{
    std::wstring text;
    LPWSTR sddl = nullptr;
    if (security && security->lpSecurityDescriptor &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(
            security->lpSecurityDescriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            &sddl, nullptr)) {
        text = sddl;
        LocalFree(sddl);
    }
    if (security && security->bInheritHandle)
        text += L" inheritable";
    g_madeFolders.push_back(path ? path : L"");
    g_madeWith.push_back(text);
    return g_realCreateDirectory(path, security);
}

TEST(ExitScriptFolder, IsFreshlyNamedInTheWindowsTemporaryFolderForAdministratorsAndSystemOnly)
{
    OVERRIDE_IMPORT(directory, "KERNEL32.dll", CreateDirectoryW, &RecordedDirectory);
    g_realCreateDirectory = directory.original<decltype(&CreateDirectoryW)>();
    g_madeFolders.clear();
    g_madeWith.clear();
    wchar_t first[MAX_PATH] = {};
    wchar_t second[MAX_PATH] = {};
    ASSERT_TRUE(MakeExitScriptFolder(first, MAX_PATH));
    ASSERT_TRUE(MakeExitScriptFolder(second, MAX_PATH));
    ASSERT_EQ(2u, g_madeFolders.size());
    const wchar_t* folders[] = {first, second};
    for (size_t index = 0; index < 2; ++index) {
        const wchar_t* folder = folders[index];
        SCOPED_TRACE(Narrow(folder));
        const std::wstring path(folder);
        const std::wstring parent = WindowsTemp() + L"\\";
        ASSERT_EQ(0, _wcsnicmp(parent.c_str(), folder, parent.size()));
        const std::wstring name = path.substr(parent.size());
        ASSERT_EQ(12u + 32u, name.size());
        EXPECT_EQ(L"VxUninstall-", name.substr(0, 12));
        EXPECT_EQ(std::wstring::npos, name.find_first_not_of(L"0123456789ABCDEF", 12)) << "random digits";
        EXPECT_TRUE(FolderExists(path));
        EXPECT_EQ(path, g_madeFolders[index]);
        // Owned by Administrators (an owner may rewrite the list), a list of its own (P: nothing
        // inherited from the temporary folder, where every user may create files), full control
        // for Administrators and SYSTEM only, passed on to what is made inside.
        EXPECT_EQ(L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", g_madeWith[index]);
    }
    EXPECT_NE(std::wstring(first), std::wstring(second));
    RemoveDirectoryW(first);
    RemoveDirectoryW(second);
}

// ---- the whole of it for this program ------------------------------------------------------
// cmd is never really started here (the script would delete this test executable): each start
// is recorded with what the script file held at that moment. Any other program starts as it
// would.
struct RecordedStart {
    std::wstring application;
    std::wstring commandLine;
    std::wstring directory;
    DWORD flags;
    BOOL inheritHandles;
    std::string scriptThen;  // the script's bytes when cmd was started; "missing" when absent
};
std::vector<RecordedStart> g_startedScripts;
bool g_startSucceeds = true;
decltype(&CreateProcessW) g_realCreateProcess = nullptr;

// The script's path in cmd's command line: the first quoted text after "/c \"".
std::wstring ScriptInCommandLine(const std::wstring& commandLine)
{
    const size_t start = commandLine.find(L"/c \"\"");
    if (start == std::wstring::npos)
        return L"";
    const size_t from = start + 5;
    return commandLine.substr(from, commandLine.find(L'"', from) - from);
}

BOOL WINAPI RecordScriptStart(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                              LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD flags, LPVOID environment,
                              LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process)
{
    const std::wstring name = application ? application : L"";
    if (name.size() < 8 || _wcsicmp(name.c_str() + name.size() - 8, L"\\cmd.exe") != 0)
        return g_realCreateProcess(application, commandLine, processSecurity, threadSecurity, inheritHandles, flags,
                                   environment, directory, startup, process);
    RecordedStart start{name, commandLine ? commandLine : L"", directory ? directory : L"", flags, inheritHandles, ""};
    if (!ReadBytes(ScriptInCommandLine(start.commandLine), &start.scriptThen).empty())
        start.scriptThen = "missing";
    g_startedScripts.push_back(start);
    if (!g_startSucceeds) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Handles the caller may close as it closes a started process's.
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &process->hProcess, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &process->hThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    process->dwProcessId = 0;
    process->dwThreadId = 0;
    return TRUE;
}

#define RECORD_SCRIPT_STARTS(var)                                                       \
    OVERRIDE_IMPORT(var, "KERNEL32.dll", CreateProcessW, &RecordScriptStart);           \
    g_realCreateProcess = var.original<decltype(&CreateProcessW)>()

DWORD g_directoryError = 0;
int g_directoryCalls = 0;

BOOL WINAPI FailingWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED)
{
    if (written)
        *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

BOOL WINAPI RefusedDirectory(LPCWSTR, LPSECURITY_ATTRIBUTES)
{
    ++g_directoryCalls;
    SetLastError(g_directoryError);
    return FALSE;
}

TEST(ExitScript, IsStartedByCmdsFullPathInTheSystemFolderWithTheUninstallerHeldUntilItEnds)
{
    RECORD_SCRIPT_STARTS(start);
    g_startedScripts.clear();
    g_startSucceeds = true;
    const std::vector<std::wstring> before = ScriptFolders();
    ExitScriptHolds holds;
    ASSERT_TRUE(WriteAndStartExitScript(holds));
    ASSERT_EQ(1u, g_startedScripts.size());
    const RecordedStart& started = g_startedScripts[0];
    const std::wstring folder = holds.folder;
    const std::wstring script = folder + L"\\" + kExitScriptFileName;
    const std::wstring marker = folder + L"\\" + kExitScriptMarkerName;
    EXPECT_EQ(before.size() + 1, ScriptFolders().size());
    // cmd by its full path, never a search or the shell's association; no window, nothing of
    // this program's handles; the system folder as its working folder, where no user writes.
    EXPECT_EQ(CommandProcessor(), started.application);
    EXPECT_EQ(L"\"" + CommandProcessor() + L"\" " + ExpectedCommand(script, ExecutablePath()), started.commandLine);
    EXPECT_EQ(SystemFolder(), started.directory);
    EXPECT_EQ(static_cast<DWORD>(CREATE_NO_WINDOW), started.flags);
    EXPECT_FALSE(started.inheritHandles);
    // The script was whole when cmd was started, and still is.
    EXPECT_EQ(Narrow(kExitScriptText), started.scriptThen);
    std::string bytes;
    ReadBytes(script, &bytes);
    EXPECT_EQ(Narrow(kExitScriptText), bytes);
    // Held: the script cannot be changed, the marker cannot be deleted.
    EXPECT_FALSE(CanOpen(script, GENERIC_WRITE));
    EXPECT_FALSE(DeleteFileW(marker.c_str()));
    CloseHandle(holds.marker);
    CloseHandle(holds.script);
    EXPECT_TRUE(DeleteFileW(marker.c_str())) << "free once the process that held it has ended";
    DeleteFileW(script.c_str());
    RemoveDirectoryW(folder.c_str());
}

// Without a folder that only administrators can write, when the script cannot be written
// whole, or when cmd cannot be started, nothing is started and nothing is left behind.
TEST(ExitScript, IsRefusedWithATraceLineWhenItCannotBeMadeSafelyOrStarted)
{
    RECORD_SCRIPT_STARTS(start);
    struct Case {
        const char* what;
        DWORD directoryError;  // 0: folders are made
        bool writeFails;
        bool startSucceeds;
        const wchar_t* trace;
    } cases[] = {
        {"the folder is refused", ERROR_ACCESS_DENIED, false, true, nullptr},
        {"every name drawn is taken", ERROR_ALREADY_EXISTS, false, true, nullptr},
        {"a write that fails", 0, true, true, L"Exit script could not be written:"},
        {"cmd cannot be started", 0, false, false, L"Exit script could not be started:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_startedScripts.clear();
        g_startSucceeds = c.startSucceeds;
        g_directoryError = c.directoryError;
        g_directoryCalls = 0;
        const std::vector<std::wstring> before = ScriptFolders();
        TraceRecorder trace;
        ExitScriptHolds holds;
        bool done = false;
        {
            std::unique_ptr<ImportOverride> directory;
            if (c.directoryError) {
                directory = std::make_unique<ImportOverride>("KERNEL32.dll", "CreateDirectoryW",
                                                             reinterpret_cast<const void*>(&RefusedDirectory));
                ASSERT_TRUE(directory->active());
            }
            std::unique_ptr<ImportOverride> write;
            if (c.writeFails) {
                write = std::make_unique<ImportOverride>("KERNEL32.dll", "WriteFile",
                                                         reinterpret_cast<const void*>(&FailingWrite));
                ASSERT_TRUE(write->active());
            }
            done = WriteAndStartExitScript(holds);
        }
        EXPECT_FALSE(done);
        if (c.directoryError) {
            EXPECT_TRUE(g_startedScripts.empty());
            EXPECT_TRUE(trace.Contains(
                L"Exit script not written, no folder that only administrators can write could be made"));
            if (c.directoryError == ERROR_ALREADY_EXISTS) {
                EXPECT_GT(g_directoryCalls, 1) << "another name is drawn";
            } else {
                EXPECT_EQ(1, g_directoryCalls);
            }
        } else {
            EXPECT_EQ(c.writeFails ? 0u : 1u, g_startedScripts.size());
            EXPECT_TRUE(trace.Contains(c.trace));
        }
        EXPECT_EQ(before, ScriptFolders()) << "no folder left";
        EXPECT_EQ(INVALID_HANDLE_VALUE, holds.marker);
        EXPECT_EQ(INVALID_HANDLE_VALUE, holds.script);
    }
    g_startSucceeds = true;
}

// A real run: the stand-in process runs from <root>\<a>\<b>\<c>\Uninstall.exe and holds the
// marker, the script is started from a folder of its own beside <root>, and <root> plays the
// system directory. Folder names outside ASCII (accents, CJK) are the paths that a script read
// in the wrong code page would miss, taking "not found" for "removed". The script is told to give up on a locked uninstaller after 2 tries, yet
// the stand-in runs for longer: the wait for the process is not counted.
struct RunCase {
    const char* what;
    std::wstring a, b, c;
    bool siblingInA;  // a file beside the chain keeps <a>
    std::wstring scriptFolderName = L"scriptfolder";
    // Files beside <a> that a path split at one of its characters would reach. Without them
    // <root> holds nothing but the chain: a script that climbs one folder too far removes it.
    bool decoysInRoot = true;
};

class ExitScriptRun : public ::testing::TestWithParam<RunCase> {};

// The script's text with its limit on a locked uninstaller cut to `tries`.
std::wstring WithTries(const wchar_t* text, const wchar_t* tries)
{
    std::wstring shortened = text;
    const size_t limit = shortened.find(L"geq 600");
    if (limit != std::wstring::npos)
        shortened.replace(limit, 7, std::wstring(L"geq ") + tries);
    return shortened;
}

// Waits until something holds `path` without delete sharing.
bool WaitUntilHeld(const std::wstring& path)
{
    for (int i = 0; i < 100; ++i) {
        if (FileExists(path) && !CanOpen(path, DELETE))
            return true;
        Sleep(50);
    }
    return false;
}

TEST_P(ExitScriptRun, WaitsForTheUninstallerThenRemovesItItsEmptyFoldersAndItself)
{
    const RunCase& c = GetParam();
    ScratchFolder root(L"xsroot");
    ScratchFolder temp(L"xstemp");
    const std::wstring scriptFolder = temp / c.scriptFolderName;
    ASSERT_TRUE(MakeFolders(scriptFolder));
    // Programs of the names the script runs, in every folder users may write to and first on
    // PATH: the script runs only those of the system folder.
    PlantedPrograms planted;
    ASSERT_TRUE(planted.Ready()) << planted.Problems();
    const std::wstring a = root / c.a;
    const std::wstring b = a + L"\\" + c.b;
    const std::wstring folder = b + L"\\" + c.c;
    ASSERT_TRUE(MakeFolders(folder));
    const std::wstring uninstaller = folder + L"\\Uninstall.exe";
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"script_stand_in.exe").c_str(), uninstaller.c_str(), FALSE));
    // What a path split at one of its characters would reach: must all stay.
    std::vector<std::wstring> decoys;
    if (c.decoysInRoot)
        decoys = {root / L"keep.txt", root / L"B", root / L"x.exe", root / L"Uninstall.exe"};
    for (const std::wstring& decoy : decoys)
        ASSERT_TRUE(WriteTextFile(decoy, "decoy"));
    if (c.decoysInRoot) {
        ASSERT_TRUE(MakeFolders(root / L"empty decoy"));
    }
    if (c.siblingInA) {
        ASSERT_TRUE(WriteTextFile(a + L"\\sibling.txt", "stays"));
    }

    const std::wstring marker = scriptFolder + L"\\" + kExitScriptMarkerName;
    std::wstring commandLine = L"\"" + uninstaller + L"\" 4000 \"" + marker + L"\"";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(uninstaller.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    ASSERT_TRUE(WaitUntilHeld(marker));

    const std::wstring script = scriptFolder + L"\\" + kExitScriptFileName;
    wchar_t parameters[1024] = {};
    ASSERT_TRUE(ComposeExitScriptCommand(uninstaller.c_str(), script.c_str(), SystemFolder().c_str(), parameters, 1024));
    HANDLE held = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(WriteExitScript(script.c_str(), WithTries(kExitScriptText, L"2").c_str(), &held));
    ASSERT_TRUE(StartExitScript(script.c_str(), parameters));
    CloseHandle(held);  // the stand-in's marker plays the held script's part here

    Sleep(3000);
    EXPECT_TRUE(FileExists(uninstaller)) << "deleted while its process ran";
    EXPECT_TRUE(FileExists(script)) << "gave up while the uninstaller ran";
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 10000));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    DWORD start = GetTickCount();
    while (FolderExists(scriptFolder) && GetTickCount() - start < 20000)
        Sleep(100);
    Sleep(300);
    EXPECT_FALSE(FileExists(script)) << "the script stayed";
    EXPECT_FALSE(FolderExists(scriptFolder)) << "the script's folder stayed";
    EXPECT_FALSE(FileExists(uninstaller));
    EXPECT_FALSE(FolderExists(folder));
    EXPECT_FALSE(FolderExists(b));
    EXPECT_EQ(c.siblingInA, FolderExists(a));
    if (c.siblingInA) {
        EXPECT_TRUE(FileExists(a + L"\\sibling.txt"));
    }
    EXPECT_TRUE(FolderExists(root.Path())) << "the system directory's stand-in was removed";
    for (const std::wstring& decoy : decoys)
        EXPECT_TRUE(FileExists(decoy)) << Narrow(decoy);
    EXPECT_EQ(c.decoysInRoot, FolderExists(root / L"empty decoy"));
    EXPECT_EQ("", planted.Ran()) << "the script ran a program from a folder users may write to";
}

// An uninstaller that stays locked after its process has gone (held here without delete
// sharing; no one holds the marker) is given up: the script ends and deletes itself and its
// folder, and the uninstaller's folders stay. The real script gives up after 600 tries; this
// run is told 2.
TEST(ExitScript, GivesUpOnAnUninstallerThatStaysLockedAfterItsProcessEnded)
{
    ScratchFolder root(L"xslocked");
    ScratchFolder temp(L"xslockedtemp");
    const std::wstring scriptFolder = temp / L"scriptfolder";
    ASSERT_TRUE(MakeFolders(scriptFolder));
    const std::wstring folder = root / L"Vellix\\Suite\\Bin";
    ASSERT_TRUE(MakeFolders(folder));
    const std::wstring uninstaller = folder + L"\\Uninstall.exe";
    ASSERT_TRUE(WriteTextFile(uninstaller, "locked"));
    HANDLE locked = CreateFileW(uninstaller.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, locked);

    const std::wstring script = scriptFolder + L"\\" + kExitScriptFileName;
    const std::wstring marker = scriptFolder + L"\\" + kExitScriptMarkerName;
    ASSERT_TRUE(WriteTextFile(marker, ""));
    wchar_t parameters[1024] = {};
    ASSERT_TRUE(ComposeExitScriptCommand(uninstaller.c_str(), script.c_str(), SystemFolder().c_str(), parameters, 1024));
    const std::wstring shortened = WithTries(kExitScriptText, L"2");
    ASSERT_NE(std::wstring(kExitScriptText), shortened) << "the script has no limit on its tries";
    HANDLE held = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(WriteExitScript(script.c_str(), shortened.c_str(), &held));
    ASSERT_TRUE(StartExitScript(script.c_str(), parameters));
    CloseHandle(held);

    DWORD start = GetTickCount();
    while (FolderExists(scriptFolder) && GetTickCount() - start < 20000)
        Sleep(100);
    EXPECT_FALSE(FileExists(script)) << "the script kept polling";
    EXPECT_FALSE(FolderExists(scriptFolder));
    EXPECT_TRUE(FileExists(uninstaller));
    EXPECT_TRUE(FolderExists(folder));
    CloseHandle(locked);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExitScriptRun,
    ::testing::Values(RunCase{"plain", L"Vellix", L"Suite", L"Bin", false},
                      RunCase{"bare", L"Vellix", L"Suite", L"Setup", false, L"scriptfolder", false},
                      RunCase{"special", L"V &x^y", L"B!c!", L"(C) d", true},
                      RunCase{"closing", L"A)", L"B & del keep.txt", L"C^&rd empty decoy", false},
                      RunCase{"accented", L"Vellix Pr\u00e9cis", L"\u00dcbersicht S\u00e9rie", L"Setup", false,
                              L"skript-\u00e9\u00fc"},
                      RunCase{"cjk", L"Vellix \u591a\u529f\u80fd", L"\u6253\u5370 \u00dcbersicht", L"\u5b89\u88c5",
                              true, L"\u811a\u672c-\u4e34\u65f6"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.what); });

}  // namespace
