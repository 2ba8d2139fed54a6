// The exit script: which paths it refuses, its text in the ANSI code page, which script is
// started (the shell's start recorded, never made), and real runs in a scratch folder of the
// prefix, where a stand-in process plays the running uninstaller and a scratch root plays the
// system directory.
#include "ui/exit_script.h"

#include "import_override.h"
#include "platform_state.h"

#include <gtest/gtest.h>

#include <shellapi.h>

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

TEST(ExitScript, PathsThatCouldChangeTheScriptAreRefused)
{
    const std::wstring script = L"C:\\users\\me\\Temp\\x.cmd";
    const std::wstring exe = L"C:\\windows\\system32\\V\\B\\C\\Uninstall.exe";
    struct Case {
        const char* what;
        std::wstring uninstaller;
        std::wstring script;
        bool accepted;
    } cases[] = {
        {"plain", exe, script, true},
        {"ampersand, caret, bang, parentheses and spaces in the uninstaller's path",
         L"C:\\windows\\system32\\V &x^y!z!\\(B)\\C d\\Uninstall.exe", script, true},
        {"quote", L"C:\\windows\\system32\\V\\B\"&del x\\C\\Uninstall.exe", script, false},
        {"percent", L"C:\\windows\\system32\\V\\%PATH%\\C\\Uninstall.exe", script, false},
        {"wildcard", L"C:\\windows\\system32\\V\\B*\\C\\Uninstall.exe", script, false},
        {"question mark", L"C:\\windows\\system32\\V\\B?\\C\\Uninstall.exe", script, false},
        {"pipe", L"C:\\windows\\system32\\V\\B|x\\C\\Uninstall.exe", script, false},
        {"line break", L"C:\\windows\\system32\\V\\B\r\ndel x\\C\\Uninstall.exe", script, false},
        {"relative", L"V\\B\\C\\Uninstall.exe", script, false},
        {"empty", L"", script, false},
        {"script path with a space", exe, L"C:\\Documents and Settings\\me\\Temp\\x.cmd", true},
        {"script path with an ampersand", exe, L"C:\\users\\a&b\\Temp\\x.cmd", false},
        {"script path with parentheses", exe, L"C:\\users\\a(b)\\Temp\\x.cmd", false},
        {"script path with a caret", exe, L"C:\\users\\a^b\\Temp\\x.cmd", false},
        {"script path with a bang", exe, L"C:\\users\\a!b\\Temp\\x.cmd", false},
        {"script path with a percent", exe, L"C:\\users\\a%b\\Temp\\x.cmd", false},
        {"script path with a quote", exe, L"C:\\users\\a\"b\\Temp\\x.cmd", false},
    };
    for (const Case& c : cases) {
        wchar_t text[4096] = L"previous";
        bool composed = ComposeExitScript(c.uninstaller.c_str(), c.script.c_str(), text, 4096);
        EXPECT_EQ(c.accepted, composed) << c.what;
        if (!c.accepted) {
            EXPECT_STREQ(L"", text) << c.what;
            continue;
        }
        std::wstring script(text);
        // Every path is there only inside quotes: the uninstaller's twice, the script's once.
        EXPECT_NE(std::wstring::npos, script.find(L"set \"uninstaller=" + c.uninstaller + L"\"\r\n")) << c.what;
        EXPECT_NE(std::wstring::npos, script.find(L"if not exist \"" + c.uninstaller + L"\" goto")) << c.what;
        EXPECT_NE(std::wstring::npos, script.find(L"del /f /q \"" + c.script + L"\"")) << c.what;
        EXPECT_NE(std::wstring::npos, script.find(L"setlocal DisableDelayedExpansion")) << c.what;
    }
    wchar_t tooSmall[64] = {};
    EXPECT_FALSE(ComposeExitScript(exe.c_str(), script.c_str(), tooSmall, 64));
    EXPECT_STREQ(L"", tooSmall);
}

TEST(ExitScript, TextIsWrittenInTheAnsiCodePageOrNotAtAll)
{
    ScratchFolder folder(L"xs");
    const std::wstring path = folder / L"x.cmd";
    ASSERT_TRUE(WriteTextFile(path, "an earlier script that is longer than the new one"));
    const wchar_t text[] = L"@echo off\r\nrem caf\u00e9\r\n";
    ASSERT_TRUE(WriteExitScript(path.c_str(), text));
    std::string bytes;
    ReadBytes(path, &bytes);
    char expected[64] = {};
    int size = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(wcslen(text)), expected, 64, nullptr, nullptr);
    EXPECT_EQ(std::string(expected, size), bytes) << "replaced, in the code page, no terminating zero";

    // Characters the code page lacks, or would turn into a look-alike quote, refuse the text.
    for (const wchar_t* text : {L"del \"C:\\\u4e2d\\x.exe\"\r\n", L"del \"C:\\a\uff02&x\\x.exe\"\r\n"}) {
        DeleteFileW(path.c_str());
        EXPECT_FALSE(WriteExitScript(path.c_str(), text));
        EXPECT_FALSE(FileExists(path));
    }
}

// ---- the whole of it for this program: started only when just written ---------------------
// The shell is never really asked to open the script here (it would delete this test
// executable): each request is recorded with what the file held at that moment.
std::vector<std::string> g_startedScripts;

HINSTANCE WINAPI RecordScriptStart(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT)
{
    std::string bytes;
    ReadBytes(file ? file : L"", &bytes);
    g_startedScripts.push_back(bytes);
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

BOOL WINAPI FailingWrite(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED)
{
    if (written)
        *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// The temporary folder of this process, for the length of a test.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const std::wstring& path)
    {
        GetEnvironmentVariableW(L"TMP", savedTmp_, MAX_PATH);
        GetEnvironmentVariableW(L"TEMP", savedTemp_, MAX_PATH);
        SetEnvironmentVariableW(L"TMP", path.c_str());
        SetEnvironmentVariableW(L"TEMP", path.c_str());
    }
    ~TemporaryFolderAt()
    {
        SetEnvironmentVariableW(L"TMP", savedTmp_);
        SetEnvironmentVariableW(L"TEMP", savedTemp_);
    }

private:
    wchar_t savedTmp_[MAX_PATH] = {};
    wchar_t savedTemp_[MAX_PATH] = {};
};

// A script of the same name left by an earlier run is never started: it is replaced, or, when
// the new one cannot be written, nothing is started and no partly written script is left.
TEST(ExitScript, OnlyAScriptJustWrittenWholeIsStarted)
{
    OVERRIDE_IMPORT(start, "SHELL32.dll", ShellExecuteW, &RecordScriptStart);
    ScratchFolder temp(L"xs start");
    TemporaryFolderAt temporary(temp.Path());
    const std::wstring script = temp / kExitScriptFileName;
    wchar_t text[4096] = {};
    ASSERT_TRUE(ComposeExitScript(ExecutablePath().c_str(), script.c_str(), text, 4096));
    const std::string fresh = Narrow(text);
    const std::string stale = "@echo off\r\nrem left by an earlier run\r\n";
    struct Case {
        const char* what;
        bool staleHeldOpen;  // by another program, without write sharing
        bool writeFails;
        bool started;
        const char* left;  // what the file holds afterwards; null: no file
    } cases[] = {
        {"a stale script is replaced and the new one started", false, false, true, fresh.c_str()},
        {"a stale script that cannot be replaced", true, false, false, stale.c_str()},
        {"a write that fails", false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteTextFile(script, stale));
        HANDLE held = c.staleHeldOpen ? CreateFileW(script.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, 0, nullptr)
                                      : INVALID_HANDLE_VALUE;
        g_startedScripts.clear();
        bool done = false;
        {
            std::unique_ptr<ImportOverride> write;
            if (c.writeFails) {
                write = std::make_unique<ImportOverride>("KERNEL32.dll", "WriteFile",
                                                         reinterpret_cast<const void*>(&FailingWrite));
                ASSERT_TRUE(write->active());
            }
            done = WriteAndStartExitScript();
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);

        EXPECT_EQ(c.started, done);
        EXPECT_EQ(c.started ? std::vector<std::string>{fresh} : std::vector<std::string>{}, g_startedScripts);
        std::string bytes;
        ReadBytes(script, &bytes);
        EXPECT_EQ(c.left != nullptr, FileExists(script));
        if (c.left) {
            EXPECT_EQ(std::string(c.left), bytes);
        }
    }
}

// A real run: the stand-in process runs from <root>\<a>\<b>\<c>\Uninstall.exe, the script
// is started from a temporary folder with a space in its name, and <root> plays the system
// directory.
struct RunCase {
    const char* what;
    std::wstring a, b, c;
    bool siblingInA;  // a file beside the chain keeps <a>
};

class ExitScriptRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ExitScriptRun, WaitsForTheUninstallerThenRemovesItItsEmptyFoldersAndItself)
{
    const RunCase& c = GetParam();
    ScratchFolder root(L"xsroot");
    ScratchFolder temp(L"xs temp");
    const std::wstring a = root / c.a;
    const std::wstring b = a + L"\\" + c.b;
    const std::wstring folder = b + L"\\" + c.c;
    ASSERT_TRUE(MakeFolders(folder));
    const std::wstring uninstaller = folder + L"\\Uninstall.exe";
    ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"script_stand_in.exe").c_str(), uninstaller.c_str(), FALSE));
    // What a path split at one of its characters would reach: must all stay.
    const std::wstring decoys[] = {root / L"keep.txt", root / L"B", root / L"x.exe", root / L"Uninstall.exe"};
    for (const std::wstring& decoy : decoys)
        ASSERT_TRUE(WriteTextFile(decoy, "decoy"));
    ASSERT_TRUE(MakeFolders(root / L"empty decoy"));
    if (c.siblingInA) {
        ASSERT_TRUE(WriteTextFile(a + L"\\sibling.txt", "stays"));
    }

    std::wstring commandLine = L"\"" + uninstaller + L"\" 2500";
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(uninstaller.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));

    const std::wstring script = temp / kExitScriptFileName;
    wchar_t text[4096] = {};
    ASSERT_TRUE(ComposeExitScript(uninstaller.c_str(), script.c_str(), text, 4096));
    ASSERT_TRUE(WriteExitScript(script.c_str(), text));
    ASSERT_TRUE(StartExitScript(script.c_str()));

    Sleep(1200);
    EXPECT_TRUE(FileExists(uninstaller)) << "deleted while its process ran";
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 10000));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    DWORD start = GetTickCount();
    while (FileExists(script) && GetTickCount() - start < 20000)
        Sleep(100);
    Sleep(300);
    EXPECT_FALSE(FileExists(script)) << "the script stayed";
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
    EXPECT_TRUE(FolderExists(root / L"empty decoy"));
}

// An uninstaller that stays locked after its process has gone (held here without delete
// sharing) is given up: the script ends and deletes itself, and the folders stay. The real
// script gives up after 600 tries; this run is told 2.
TEST(ExitScript, GivesUpOnAnUninstallerThatStaysLocked)
{
    ScratchFolder root(L"xslocked");
    ScratchFolder temp(L"xs locked temp");
    const std::wstring folder = root / L"Vellix\\Suite\\Bin";
    ASSERT_TRUE(MakeFolders(folder));
    const std::wstring uninstaller = folder + L"\\Uninstall.exe";
    ASSERT_TRUE(WriteTextFile(uninstaller, "locked"));
    HANDLE held = CreateFileW(uninstaller.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);

    const std::wstring script = temp / kExitScriptFileName;
    wchar_t text[4096] = {};
    ASSERT_TRUE(ComposeExitScript(uninstaller.c_str(), script.c_str(), text, 4096));
    std::wstring shortened = text;
    const size_t limit = shortened.find(L"geq 600");
    ASSERT_NE(std::wstring::npos, limit) << "the script has no limit on its tries";
    shortened.replace(limit, 7, L"geq 2");
    ASSERT_TRUE(WriteExitScript(script.c_str(), shortened.c_str()));
    ASSERT_TRUE(StartExitScript(script.c_str()));

    DWORD start = GetTickCount();
    while (FileExists(script) && GetTickCount() - start < 20000)
        Sleep(100);
    EXPECT_FALSE(FileExists(script)) << "the script kept polling";
    EXPECT_TRUE(FileExists(uninstaller));
    EXPECT_TRUE(FolderExists(folder));
    CloseHandle(held);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExitScriptRun,
    ::testing::Values(RunCase{"plain", L"Vellix", L"Suite", L"Bin", false},
                      RunCase{"special", L"V &x^y", L"B!c!", L"(C) d", true},
                      RunCase{"closing", L"A)", L"B & del keep.txt", L"C^&rd empty decoy", false}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.what); });

}  // namespace
