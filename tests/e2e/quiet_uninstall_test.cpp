// The console uninstaller (UninstallQuiet.exe) on the demo suite, as a deployment engine runs
// it: the exit codes, what is left on the machine (the inventory), the lines on standard output
// and standard error, and that no window of its process ever exists while it runs.
#include "host_links.h"
#include "installed_suite.h"
#include "planted_programs.h"
#include "platform_state.h"
#include "wizard_run.h"

#include <gtest/gtest.h>

#include <winspool.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace {

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

std::wstring InstalledQuiet() { return SuiteSystemFolder() + L"\\Setup\\UninstallQuiet.exe"; }

struct QuietRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string out;
    std::string err;
    std::wstring windows;  // every window of the process seen while it ran, one per line
    // Both pipes were closed soon after the program ended: nothing it started (the exit
    // script) holds its output open, which would keep an engine that reads it waiting.
    bool outputClosed = false;
};

// The windows that belong to a process: top-level ones, and message-only ones (which
// EnumWindows does not list).
struct WindowSearch {
    DWORD processId;
    std::wstring* found;
};

void NoteWindow(HWND window, WindowSearch& search)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId)
        return;
    wchar_t className[128] = {};
    GetClassNameW(window, className, 128);
    std::wstring line = L"window of class " + std::wstring(className) + L"\n";
    if (search.found->find(line) == std::wstring::npos)
        *search.found += line;
}

BOOL CALLBACK NoteTopLevel(HWND window, LPARAM data)
{
    NoteWindow(window, *reinterpret_cast<WindowSearch*>(data));
    return TRUE;
}

void LookForWindows(DWORD processId, std::wstring& found)
{
    WindowSearch search = {processId, &found};
    EnumWindows(&NoteTopLevel, reinterpret_cast<LPARAM>(&search));
    for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
         window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr))
        NoteWindow(window, search);
}

// Runs the console program as an engine does (no console window, output to pipes), looking for
// a window of its process every few milliseconds until it ends.
QuietRun RunQuiet(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = 180000,
                  HANDLE token = nullptr)
{
    QuietRun run;
    ChildOptions options;
    options.separateErrors = true;
    options.pollMs = 5;
    options.whileRunning = [&run](DWORD processId) { LookForWindows(processId, run.windows); };
    options.closeWaitMs = 10000;
    options.token = token;
    ChildResult child = RunChild(Quoted(program) + (arguments.empty() ? L"" : L" " + arguments), timeoutMs, options);
    if (child.started) {
        run.exitCode = child.exitCode;
        run.out = child.out;
        run.err = child.err;
        run.outputClosed = child.outputClosed;
    }
    return run;
}

std::string Described(const QuietRun& run)
{
    return "exit " + std::to_string(run.exitCode) + "\n--- stdout\n" + run.out + "--- stderr\n" + run.err +
           "--- windows\n" + Utf8(run.windows);
}

// The queues as a set: the order is not what these tests look at.
std::set<std::wstring> LocalPrinterSet()
{
    std::vector<std::wstring> names = LocalPrinters();
    return std::set<std::wstring>(names.begin(), names.end());
}

std::string ReadText(const std::wstring& path)
{
    std::ifstream file(Utf8(path), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The progress lines of standard output, in order.
std::wstring TempFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return temp;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

std::vector<std::string> ProgressLines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream stream(out);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 9, "progress ") == 0)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::wstring> Missing(const Inventory& before, const Inventory& after, const wchar_t* role)
{
    std::vector<std::wstring> kept = after.Present(role);
    std::vector<std::wstring> lost;
    for (const std::wstring& line : before.Present(role)) {
        if (std::find(kept.begin(), kept.end(), line) == kept.end())
            lost.push_back(line);
    }
    return lost;
}

std::string Lines(const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\n";
    return Utf8(text);
}

// A program the test starts and ends.
class Started {
public:
    explicit Started(const std::wstring& commandLine)
    {
        std::vector<wchar_t> text(commandLine.begin(), commandLine.end());
        text.push_back(L'\0');
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
            CloseHandle(info_.hThread);
    }
    ~Started()
    {
        if (info_.hProcess) {
            TerminateProcess(info_.hProcess, 0);
            WaitForSingleObject(info_.hProcess, 10000);
            CloseHandle(info_.hProcess);
        }
    }
    bool Running() const { return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }
    DWORD Id() const { return info_.dwProcessId; }

private:
    PROCESS_INFORMATION info_ = {};
};

// The first name matching pattern (a path with wildcards); empty when none.
std::wstring FindFirst(const std::wstring& pattern)
{
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return L"";
    FindClose(search);
    return found.cFileName;
}

// This process's token with the Administrators group for deny only: what User Account Control
// gives an administrator at a prompt that is not elevated. Null when it cannot be made.
HANDLE FilteredAdministratorToken()
{
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own))
        return nullptr;
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD size = sizeof(administrators);
    HANDLE filtered = nullptr;
    if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        SID_AND_ATTRIBUTES denyOnly = {administrators, 0};
        if (!CreateRestrictedToken(own, 0, 1, &denyOnly, 0, nullptr, 0, nullptr, &filtered))
            filtered = nullptr;
    }
    CloseHandle(own);
    return filtered;
}

bool WaitForWindowOfClass(const wchar_t* className, DWORD timeoutMs)
{
    DWORD begun = GetTickCount();
    while (FindWindowW(className, nullptr) == nullptr) {
        if (GetTickCount() - begun > timeoutMs)
            return false;
        Sleep(100);
    }
    return true;
}

}  // namespace

// Without the suite: a console program, whose command line is judged first, then the place it
// runs from.
TEST(QuietUninstall, CommandLineAndPlaceAreJudgedBeforeAnythingIsTouched)
{
    const std::wstring shipped = ShipFolder() + L"\\UninstallQuiet.exe";
    // A program of the windows subsystem would get no console and show nothing when run from one.
    std::string image = ReadText(shipped);
    ASSERT_GT(image.size(), sizeof(IMAGE_DOS_HEADER));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    ASSERT_LT(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), image.size());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
    EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_CUI, nt->OptionalHeader.Subsystem);
    // Both programs terminal-server aware: on a session host the Windows folder they read is the
    // real one, not a folder of the user's own.
    for (const wchar_t* name : {L"UninstallQuiet.exe", L"Uninstall.exe"}) {
        std::string program = ReadText(ShipFolder() + L"\\" + name);
        ASSERT_GT(program.size(), sizeof(IMAGE_DOS_HEADER));
        const auto* header = reinterpret_cast<const IMAGE_DOS_HEADER*>(program.data());
        ASSERT_LT(static_cast<size_t>(header->e_lfanew) + sizeof(IMAGE_NT_HEADERS64), program.size());
        const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS64*>(program.data() + header->e_lfanew);
        EXPECT_NE(0, headers->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE)
            << Narrow(name);
    }
    struct Case {
        std::wstring arguments;
        DWORD exitCode;
        const char* inOut;  // a text standard output must hold, or null
        const char* inErr;  // a text standard error must hold, or null
    };
    const Case cases[] = {
        {L"--help", ERROR_SUCCESS, "3010", nullptr},
        {L"/?", ERROR_SUCCESS, "--printer NAME", nullptr},
        {L"--bogus", ERROR_INVALID_PARAMETER, nullptr, "unknown argument \"--bogus\""},
        {L"--printer", ERROR_INVALID_PARAMETER, nullptr, "--help"},
        {L"--printer \"\"", ERROR_INVALID_PARAMETER, nullptr, "--printer needs"},
        {L"--printer a b", ERROR_INVALID_PARAMETER, nullptr, "unknown argument \"a\""},
        {L"--printer a --help", ERROR_INVALID_PARAMETER, nullptr, "unknown argument \"a\""},
        {L"--printer " + std::wstring(256, L'x'), ERROR_INVALID_PARAMETER, nullptr, "at most 255"},
        // A sound command line, but build/out is not the installed place.
        {L"", ERROR_INSTALL_FAILURE, nullptr, "three folder levels below the system folder"},
        {L"--printer \"Vellix LX-2100 Series\"", ERROR_INSTALL_FAILURE, nullptr, "Setup folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.arguments));
        QuietRun run = RunQuiet(shipped, c.arguments, 30000);
        SCOPED_TRACE(Described(run));
        EXPECT_EQ(c.exitCode, run.exitCode);
        if (c.inOut) {
            EXPECT_NE(std::string::npos, run.out.find(c.inOut));
        }
        if (c.inErr) {
            EXPECT_NE(std::string::npos, run.err.find(c.inErr));
        }
        EXPECT_EQ(c.exitCode == ERROR_SUCCESS, run.err.empty()) << "an error goes to standard error, and only an error";
        EXPECT_EQ(L"", run.windows);
    }
}

// Every refusal leaves the suite whole: the scanner program running, the wizard running, a queue
// of the suite holding a print job, and a description that cannot be read.
TEST(QuietUninstall, RefusalsRemoveNothing)
{
    std::string installLog;
    ASSERT_TRUE(InstallDemoSuite(true, &installLog)) << installLog;
    {
        SCOPED_TRACE("the scanner program runs (the demo's scan-push program, holding the TwainMutex)");
        Inventory before = TakeInventory();
        ASSERT_GT(before.suitePresent, 0);
        QuietRun run = RunQuiet(InstalledQuiet(), L"");
        SCOPED_TRACE(Described(run));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING), run.exitCode);
        EXPECT_NE(std::string::npos, run.err.find("scanner program is running"));
        EXPECT_TRUE(ProgressLines(run.out).empty());
        EXPECT_EQ(L"", run.windows);
        Inventory after = TakeInventory();
        EXPECT_EQ(before.suitePresent, after.suitePresent) << Lines(Missing(before, after, L"suite"));
    }
    // Laid down again without the scan-push program: the wizard is the only refusal then.
    ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
    Inventory before = TakeInventory();
    ASSERT_GT(before.suitePresent, 0);
    {
        SCOPED_TRACE("an administrator at a prompt that is not elevated (Administrators for deny only)");
        HANDLE filtered = FilteredAdministratorToken();
        ASSERT_NE(nullptr, filtered);
        QuietRun run = RunQuiet(InstalledQuiet(), L"", 60000, filtered);
        CloseHandle(filtered);
        SCOPED_TRACE(Described(run));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), run.exitCode);
        EXPECT_NE(std::string::npos, run.err.find("administrator rights are not in effect"));
        EXPECT_TRUE(ProgressLines(run.out).empty());
        EXPECT_EQ(L"", run.windows);
        EXPECT_TRUE(FileExists(InstalledQuiet()));
    }
    {
        SCOPED_TRACE("the wizard runs");
        Started wizard(Quoted(InstalledUninstaller()));
        ASSERT_TRUE(WaitForWindowOfClass(L"VellixSuiteUninstallerHost", 60000));
        std::wstring wizardWindows;
        LookForWindows(wizard.Id(), wizardWindows);
        EXPECT_NE(L"", wizardWindows) << "the search for windows finds none even where they are";
        QuietRun run = RunQuiet(InstalledQuiet(), L"--printer \"Vellix LX-2100 Series (Copy 1)\"");
        SCOPED_TRACE(Described(run));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING), run.exitCode);
        EXPECT_NE(std::string::npos, run.err.find("already running"));
        EXPECT_EQ(L"", run.windows);
        EXPECT_TRUE(wizard.Running()) << "the console program disturbed the wizard";
    }
    {
        // The console program built with one queue reporting a job (Wine's spooler reports none),
        // run from the Setup folder beside the shipped one.
        SCOPED_TRACE("a printer of the suite holds a print job");
        const std::wstring busyQueue = L"Vellix LX-2100 Series (Copy 1)";
        const std::wstring busyBuild = SuiteSystemFolder() + L"\\Setup\\UninstallQuietBusyQueue.exe";
        ASSERT_TRUE(CopyFileW((ExecutableFolder() + L"quiet-busy-queue.exe").c_str(), busyBuild.c_str(), FALSE));
        ASSERT_TRUE(SetEnvironmentVariableW(L"VELLIX_TEST_BUSY_QUEUE", busyQueue.c_str()));
        for (const std::wstring& arguments : {std::wstring(), L"--printer " + Quoted(busyQueue)}) {
            SCOPED_TRACE(Utf8(arguments));
            QuietRun run = RunQuiet(busyBuild, arguments);
            SCOPED_TRACE(Described(run));
            EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_ALREADY_RUNNING), run.exitCode);
            EXPECT_NE(std::string::npos, run.err.find("still holds print jobs"));
            EXPECT_TRUE(ProgressLines(run.out).empty());
            EXPECT_EQ(L"", run.windows);
        }
        SetEnvironmentVariableW(L"VELLIX_TEST_BUSY_QUEUE", nullptr);
        DeleteFileW(busyBuild.c_str());
        EXPECT_EQ(1u, LocalPrinterSet().count(busyQueue));
    }
    {
        SCOPED_TRACE("a malformed description");
        std::string original = ReadText(InstalledDescription());
        const std::string broken = original.substr(0, original.size() / 2);
        ASSERT_TRUE(WriteFileBytes(InstalledDescription(), broken.data(), broken.size()));
        QuietRun run = RunQuiet(InstalledQuiet(), L"");
        SCOPED_TRACE(Described(run));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INSTALL_FAILURE), run.exitCode);
        EXPECT_NE(std::string::npos, run.err.find("SetupInfo.xml"));
        EXPECT_EQ(L"", run.windows);
        ASSERT_TRUE(WriteFileBytes(InstalledDescription(), original.data(), original.size()));
    }
    Inventory after = TakeInventory();
    EXPECT_EQ(before.suitePresent, after.suitePresent) << "suite items removed:\n" << Lines(Missing(before, after, L"suite"));
    EXPECT_EQ(before.neighboursPresent, after.neighboursPresent) << Lines(Missing(before, after, L"neighbour"));
    RemoveDemoSuite();
}

// --printer: only a queue of the suite, and only that one; another vendor's queue is refused and
// a name no queue has is nothing to do (a second run of the same command is safe).
TEST(QuietUninstall, OnePrinterRemovesThatQueueOnly)
{
    std::string installLog;
    ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
    const std::wstring chosen = L"Vellix LX-2100 Series (Copy 1)";
    const std::wstring neighbour = L"Contoso LaserJet 100";
    std::set<std::wstring> before = LocalPrinterSet();
    ASSERT_EQ(1u, before.count(chosen));
    ASSERT_EQ(1u, before.count(neighbour));

    QuietRun refused = RunQuiet(InstalledQuiet(), L"--printer " + Quoted(neighbour));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), refused.exitCode) << Described(refused);
    EXPECT_NE(std::string::npos, refused.err.find("not a printer of the suite")) << Described(refused);
    EXPECT_EQ(before, LocalPrinterSet());

    QuietRun run = RunQuiet(InstalledQuiet(), L"--printer " + Quoted(chosen));
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), run.exitCode);
    EXPECT_EQ("", run.err);
    EXPECT_EQ(L"", run.windows);
    std::vector<std::string> expected = {"progress 5%", "progress 20%", "progress 50%", "progress 80%", "progress 100%"};
    EXPECT_EQ(expected, ProgressLines(run.out));
    std::set<std::wstring> left = before;
    left.erase(chosen);
    EXPECT_EQ(left, LocalPrinterSet());
    EXPECT_TRUE(FileExists(InstalledQuiet())) << "removing one printer ends with the programs in place";
    EXPECT_TRUE(FileExists(InstalledUninstaller()));

    // A log that cannot be written (its folder would be a file) costs a warning, nothing else.
    const std::wstring notAFolder = TempFolder() + L"vx-quiet-not-a-folder-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(WriteBytes(notAFolder, "a file, not a folder"));
    QuietRun again = RunQuiet(InstalledQuiet(), L"--printer " + Quoted(chosen) + L" /log " +
                                                    Quoted(notAFolder + L"\\logs\\quiet.log"));
    DeleteFileW(notAFolder.c_str());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), again.exitCode) << Described(again);
    EXPECT_NE(std::string::npos, again.out.find("nothing to remove")) << Described(again);
    EXPECT_NE(std::string::npos, again.err.find("warning: the log file cannot be opened")) << Described(again);
    EXPECT_EQ(left, LocalPrinterSet());

    // A log whose path meets a link, as one planted in a folder users may write to, is not
    // written: neither through a linked folder, nor below a linked folder that it would make,
    // nor into a second name of another file.
    const std::wstring planted = TempFolder() + L"vx-quiet-planted-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring elsewhere = planted + L"-elsewhere";
    ASSERT_TRUE(CreateDirectoryW(planted.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(elsewhere + L"\\victim.txt", "kept as it was"));
    ASSERT_TRUE(MakeHostLink(planted + L"\\logs", elsewhere)) << "host links are needed for this test";
    ASSERT_TRUE(MakeHostHardLink(planted + L"\\quiet.log", elsewhere + L"\\victim.txt"));
    for (const std::wstring& log :
         {planted + L"\\logs\\victim.txt", planted + L"\\logs\\made\\quiet.log", planted + L"\\quiet.log"}) {
        QuietRun linked = RunQuiet(InstalledQuiet(), L"--printer " + Quoted(chosen) + L" --log " + Quoted(log));
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), linked.exitCode) << Described(linked);
        EXPECT_NE(std::string::npos, linked.err.find("warning: the log file is not written"))
            << Narrow(log) << "\n" << Described(linked);
    }
    EXPECT_EQ("kept as it was", ReadText(elsewhere + L"\\victim.txt"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((elsewhere + L"\\made").c_str()));
    RemoveHostLink(planted + L"\\logs");
    DeleteFileW((planted + L"\\quiet.log").c_str());
    DeleteFileW((elsewhere + L"\\victim.txt").c_str());
    RemoveDirectoryW(elsewhere.c_str());
    RemoveDirectoryW(planted.c_str());
    RemoveDemoSuite();
}

// The whole suite: 3010, every report on its own line, nothing of the suite left once the exit
// script has run (the system folder and both programs included), every neighbour kept.
TEST(QuietUninstall, FullRunRemovesTheSuiteKeepsTheNeighboursAndAsksForARestart)
{
    std::string installLog;
    ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
    Inventory before = TakeInventory();
    ASSERT_GT(before.suitePresent, 0);
    ASSERT_GT(before.neighboursPresent, 0);
    Started bystander(Quoted(ToolsFolder() + L"\\suite-idle.exe"));
    ASSERT_TRUE(bystander.Running());
    // Every command the uninstall or its exit script starts, planted by an ordinary user in the
    // folders such a user may write to (and first on PATH): none may run.
    PlantedPrograms planted;
    ASSERT_TRUE(planted.Ready()) << planted.Problems();
    // Names any user could make first in session 0, held as a squatter would hold them: the
    // wizard's single-instance mutex, as a plain and as a Global\ name. They do not refuse it.
    std::vector<HANDLE> squatted;
    for (const wchar_t* name :
         {L"Vellix.PrinterSuite.Uninstaller.SingleInstance", L"Global\\Vellix.PrinterSuite.Uninstaller.SingleInstance"}) {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
        ASSERT_NE(nullptr, mutex);
        squatted.push_back(mutex);
    }

    // The log's folder does not exist yet: the program makes it.
    const std::wstring logFolder = TempFolder() + L"vx-quiet-logs-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring log = logFolder + L"\\engine\\quiet.log";
    ASSERT_TRUE(CreateDirectoryW(logFolder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((logFolder + L"\\engine").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(log, "an earlier run's line\r\n"));
    QuietRun run = RunQuiet(InstalledQuiet(), L"--log " + Quoted(log));
    for (HANDLE mutex : squatted)
        CloseHandle(mutex);
    SCOPED_TRACE(Described(run));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS_REBOOT_REQUIRED), run.exitCode);
    const std::string logText = ReadText(log);
    EXPECT_EQ(0u, logText.find("an earlier run's line\r\n")) << "appended to";
    for (const char* line : {"command line: ", "trace: pause stisvc sucess", "progress 50%",
                             "step printer queues: removed", "step printer driver packages: removed",
                             "step suite system folder: ",
                             "left: nothing of the suite", "exit code 3010: the suite was removed"})
        EXPECT_NE(std::string::npos, logText.find(line)) << line << "\n" << logText;
    EXPECT_EQ("", run.err);
    EXPECT_EQ(L"", run.windows);
    EXPECT_TRUE(run.outputClosed) << "the exit script holds the program's output open";
    std::vector<std::string> expected = {"progress 5%",  "progress 20%", "progress 30%",
                                         "progress 40%", "progress 50%", "progress 60%",
                                         "progress 75%", "progress 80%", "progress 100%"};
    EXPECT_EQ(expected, ProgressLines(run.out));
    EXPECT_NE(std::string::npos, run.out.find("Restart Windows to finish"));

    EXPECT_TRUE(WaitUntilGone(InstalledQuiet(), 60000)) << "the exit script did not delete UninstallQuiet.exe";
    EXPECT_TRUE(WaitUntilGone(SuiteSystemFolder(), 10000)) << "the suite's system folder stayed";
    // The script's folder gone: the script and its second cmd have ended.
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    for (int i = 0; i < 100 && !FindFirst(std::wstring(windows) + L"\\Temp\\VxUninstall-*").empty(); ++i)
        Sleep(100);
    EXPECT_EQ("", planted.Ran()) << "a program was run from a folder users may write to";
    EXPECT_FALSE(FileExists(InstalledUninstaller()));
    EXPECT_TRUE(bystander.Running()) << "Windows was restarted";
    Inventory after = TakeInventory();
    EXPECT_EQ(0, after.suitePresent) << Lines(after.Present(L"suite"));
    EXPECT_EQ(before.neighboursPresent, after.neighboursPresent) << "neighbours removed:\n"
                                                                  << Lines(Missing(before, after, L"neighbour"));
    EXPECT_TRUE(ServiceRunning(L"Spooler"));
    DeleteFileW(log.c_str());
    RemoveDirectoryW((logFolder + L"\\engine").c_str());
    RemoveDirectoryW(logFolder.c_str());
    RemoveDemoSuite();
}
