// The whole demo suite removed through the real wizard, driven through its windows: what is
// left on the machine, the bar, the keys and close requests while it runs, the restart
// question answered Cancel and the exit script; then a second run on the cleaned machine.
#include "platform_state.h"
#include "installed_suite.h"
#include "planted_programs.h"
#include "res/resource_ids.h"
#include "wizard_run.h"

#include <gtest/gtest.h>

namespace {

// A program that stands for the rest of the machine: a restart would end it.
class Bystander {
public:
    Bystander()
    {
        std::wstring command = L"\"" + ToolsFolder() + L"\\suite-idle.exe\"";
        std::vector<wchar_t> text(command.begin(), command.end());
        text.push_back(L'\0');
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
            CloseHandle(info_.hThread);
    }
    ~Bystander()
    {
        if (info_.hProcess) {
            TerminateProcess(info_.hProcess, 0);
            CloseHandle(info_.hProcess);
        }
    }
    bool Running() const { return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

private:
    PROCESS_INFORMATION info_ = {};
};

// Every file and folder below `folder`, one per line.
std::wstring TreeListing(const std::wstring& folder)
{
    std::wstring listing;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return listing;
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        listing += folder + L"\\" + name + L"\n";
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            listing += TreeListing(folder + L"\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return listing;
}

const wchar_t kFullRunSteps[] =
    L"start-traced UNINSTALLER\n"
    L"wait-page confirm 60000\n"
    L"probe\n"
    L"close-item\n"
    L"key escape\n"
    L"no-box 800\n"
    L"read\n"
    L"click 1\n"
    L"wait-page progress 30000\n"
    L"close-item\n"
    L"key escape\n"
    L"key enter\n"
    L"key space\n"
    L"key alt+f4\n"
    L"close\n"
    L"no-box 800\n"
    L"read\n"
    L"wait-page complete 300000\n"
    L"close-item\n"
    L"reports\n"
    L"click 1\n"
    L"wait-box 60000\n"
    L"answer cancel\n"
    L"wait-exit 60000\n";

// Lines of the run between two markers (the first line equal to `from`, up to `to`).
std::vector<std::wstring> Between(const DriverRun& run, const std::wstring& from, const std::wstring& to)
{
    std::vector<std::wstring> found;
    bool inside = false;
    for (const DriverLine& line : run.lines) {
        if (line.text == from)
            inside = true;
        else if (inside && line.text == to)
            break;
        else if (inside)
            found.push_back(line.text);
    }
    return found;
}

bool Contains(const std::vector<std::wstring>& lines, const std::wstring& text)
{
    for (const std::wstring& line : lines) {
        if (line == text)
            return true;
    }
    return false;
}

bool StartsOneOf(const std::vector<std::wstring>& lines, const std::wstring& start)
{
    for (const std::wstring& line : lines) {
        if (line.compare(0, start.size(), start) == 0)
            return true;
    }
    return false;
}

// The names matching `pattern` in `folder`, one per line.
std::wstring Matching(const std::wstring& folder, const std::wstring& pattern)
{
    std::wstring listing;
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return listing;
    do {
        listing += folder + L"\\" + found.cFileName + L"\n";
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return listing;
}

// What is left of exit scripts: any script in the user's temporary folder (which the user can
// write without elevation) or loose in the Windows one (where users may create files), and the
// script's own folder.
std::wstring ExitScriptLeftovers()
{
    wchar_t userTemp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, userTemp);
    std::wstring user = userTemp;
    if (!user.empty() && user.back() == L'\\')
        user.pop_back();
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring windowsTemp = std::wstring(windows) + L"\\Temp";
    return Matching(user, L"*.cmd") + Matching(user, L"*.bat") + Matching(windowsTemp, L"*.cmd") +
           Matching(windowsTemp, L"*.bat") + Matching(windowsTemp, L"VxUninstall-*");
}

}  // namespace

// One full uninstall for the whole suite of tests: it takes about twenty seconds.
class WizardFullUninstall : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        installed_ = InstallDemoSuite(false, &installLog_);
        if (!installed_)
            return;
        before_ = TakeInventory();
        Bystander bystander;
        bystanderStarted_ = bystander.Running();
        {
            // Every command the uninstall or its exit script starts, planted by an ordinary user
            // in the folders such a user may write to (and first on PATH): none may run.
            PlantedPrograms planted;
            plantProblems_ = planted.Problems();
            run_ = Drive(kFullRunSteps);
            scriptRan_ = WaitUntilGone(InstalledUninstaller(), 30000);
            for (int i = 0; i < 100 && !ExitScriptLeftovers().empty(); ++i)
                Sleep(100);
            scriptLeftovers_ = ExitScriptLeftovers();
            plantedRan_ = planted.Ran();
        }
        WaitUntilGone(SuiteSystemFolder(), 5000);
        bystanderSurvived_ = bystander.Running();
        after_ = TakeInventory();
    }
    static void TearDownTestSuite() { RemoveDemoSuite(); }
    void SetUp() override
    {
        ASSERT_TRUE(installed_) << installLog_;
        ASSERT_GT(before_.suitePresent, 0);
        ASSERT_GT(before_.neighboursPresent, 0);
        ASSERT_EQ(0u, run_.exitCode) << run_.output;
    }

    static bool installed_;
    static std::string installLog_;
    static Inventory before_;
    static Inventory after_;
    static DriverRun run_;
    static bool bystanderStarted_;
    static bool bystanderSurvived_;
    static bool scriptRan_;
    static std::wstring scriptLeftovers_;
    static std::string plantProblems_;
    static std::string plantedRan_;
};

bool WizardFullUninstall::installed_ = false;
std::string WizardFullUninstall::installLog_;
Inventory WizardFullUninstall::before_;
Inventory WizardFullUninstall::after_;
DriverRun WizardFullUninstall::run_;
bool WizardFullUninstall::bystanderStarted_ = false;
bool WizardFullUninstall::bystanderSurvived_ = false;
bool WizardFullUninstall::scriptRan_ = false;
std::wstring WizardFullUninstall::scriptLeftovers_;
std::string WizardFullUninstall::plantProblems_;
std::string WizardFullUninstall::plantedRan_;

TEST_F(WizardFullUninstall, PagesBarKeysRestartQuestionAndExitScript)
{
    const DriverRun& run = run_;
    SCOPED_TRACE(run.output);

    // Confirmation page: Escape does nothing; Close is available.
    std::vector<std::wstring> confirm = Between(run, L"key escape", L"click 1");
    EXPECT_TRUE(Contains(confirm, L"no box"));
    EXPECT_TRUE(Contains(confirm, L"showing confirm"));
    ASSERT_NE(nullptr, run.Find(L"close-item enabled"));

    // Progress page: Close greyed; keys and a close request change nothing.
    std::vector<std::wstring> progress = Between(run, L"page progress", L"page complete");
    EXPECT_TRUE(StartsOneOf(progress, L"close-item grayed")) << "Close is not greyed while the uninstall runs";
    EXPECT_TRUE(Contains(progress, L"no box"));
    EXPECT_TRUE(Contains(progress, L"showing progress")) << "the page changed after the keys";

    // The bar's reports in order, the finished report last; Close enabled again at the end.
    const DriverLine* reports = run.Find(L"reports");
    ASSERT_NE(nullptr, reports);
    EXPECT_EQ(L"reports 5 20 30 40 50 60 75 80 100 finished", reports->text);
    std::vector<std::wstring> complete = Between(run, L"page complete", L"click 1");
    EXPECT_TRUE(StartsOneOf(complete, L"close-item enabled"));

    // The restart question, answered Cancel; the program ends by itself.
    const DriverLine* box = run.Find(L"box");
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(EnglishString(IDS_RESTART_QUESTION), QuotedAfter(box->text, L" text "));
    EXPECT_NE(nullptr, run.Find(L"exit 0"));

    // The exit script ran (it deleted the uninstaller); Windows kept running, and the imaging
    // service and the spooler run at the end.
    EXPECT_TRUE(scriptRan_) << "the exit script did not delete the uninstaller";
    EXPECT_FALSE(FileExists(InstalledUninstaller()));
    EXPECT_EQ(L"", scriptLeftovers_) << "a script left where it could be replaced, or not removed";
    // Nothing the run or its script started came from a folder an ordinary user may write to.
    EXPECT_EQ("", plantProblems_);
    EXPECT_EQ("", plantedRan_);
    EXPECT_TRUE(bystanderStarted_);
    EXPECT_TRUE(bystanderSurvived_) << "Windows was restarted";
    EXPECT_TRUE(ServiceRunning(L"stisvc"));
    EXPECT_TRUE(ServiceRunning(L"Spooler"));
}

TEST_F(WizardFullUninstall, NothingOfTheSuiteIsLeftAndEveryNeighbourIsKept)
{
    std::wstring left;
    for (const std::wstring& line : after_.Present(L"suite"))
        left += line + L"\n";
    EXPECT_EQ(0, after_.suitePresent) << Utf8(left);
    EXPECT_FALSE(FolderExists(SuiteSystemFolder())) << Utf8(TreeListing(SuiteSystemFolder()));
    std::wstring lost;
    std::vector<std::wstring> kept = after_.Present(L"neighbour");
    for (const std::wstring& line : before_.Present(L"neighbour")) {
        if (!Contains(kept, line))
            lost += line + L"\n";
    }
    EXPECT_EQ(before_.neighboursPresent, after_.neighboursPresent) << "neighbours removed:\n" << Utf8(lost);
}

TEST_F(WizardFullUninstall, ASecondRunOnTheCleanedMachineFinishes)
{
    // The uninstaller and its description put back alone, on the machine the first run cleaned.
    const wchar_t* shipped[] = {L"Uninstall.exe", L"Kvrsrc64.dll", L"UninstallEnglish.dll", L"UninstallArabic.dll"};
    std::wstring setup = InstalledUninstaller().substr(0, InstalledUninstaller().rfind(L'\\'));
    ASSERT_TRUE(MakeFolders(setup));
    for (const wchar_t* name : shipped)
        ASSERT_TRUE(CopyFileW((ShipFolder() + L"\\" + name).c_str(), (setup + L"\\" + name).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(DemoDescription().c_str(), InstalledDescription().c_str(), FALSE));
    DriverRun second = Drive(DriverScript(L"run-to-the-end.txt"));
    SCOPED_TRACE(second.output);
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_NE(nullptr, second.Find(L"exit 0"));
    const DriverLine* reports = second.Find(L"reports");
    ASSERT_NE(nullptr, reports);
    EXPECT_EQ(L"reports 5 20 30 40 50 60 75 80 100 finished", reports->text);
    EXPECT_TRUE(WaitUntilGone(InstalledUninstaller(), 30000));
}
