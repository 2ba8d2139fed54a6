// A suite whose texts lie outside ASCII (demo/UnicodeSetupInfo.xml: an Arabic title, models
// with Latin accents and CJK characters, one of 127 characters, folders and files with umlauts,
// CJK characters and spaces) laid down by the tools, shown and removed through the real wizard:
// the pages show the true texts, nothing of the suite is left, every neighbour is kept, and the
// exit script removes Uninstall.exe and its folders below the system folder.
#include "installed_suite.h"
#include "platform_state.h"
#include "wizard_run.h"

#include <gtest/gtest.h>

namespace {

// The texts as the description holds them, written here on their own.
const wchar_t kTitle[] = L"\u0645\u062c\u0645\u0648\u0639\u0629 Vellix \u0644\u0644\u0637\u0628\u0627\u0639\u0629 "
                         L"\u0648\u0627\u0644\u0645\u0633\u062d";
const wchar_t kAccented[] = L"Vellix Pr\u00e9cis 700 S\u00e9rie";
const wchar_t kCjk[] = L"Vellix \u591a\u529f\u80fd M9 Series";
const wchar_t kLongest[] = L"Vellix LX-9900 S\u00e9rie Gro\u00dfformat f\u00fcr Arbeitsgruppen, mit Duplex, Heftung, "
                           L"Brosch\u00fcren-Finisher und einem Namen aus 127 Zeichen XL";
const wchar_t kSuiteFolder[] = L"\\Vellix \u00dcbersicht\\\u6253\u5370 Suite";

const wchar_t kSteps[] =
    L"start-traced UNINSTALLER\n"
    L"wait-page confirm 60000\n"
    L"probe\n"
    L"read\n"
    L"shot unicode-confirm\n"
    L"click 1\n"
    L"wait-page complete 300000\n"
    L"reports\n"
    L"click 1\n"
    L"wait-box 60000\n"
    L"answer cancel\n"
    L"wait-exit 60000\n";

bool HasLine(const std::vector<std::wstring>& lines, const std::wstring& text)
{
    for (const std::wstring& line : lines) {
        if (line == text)
            return true;
    }
    return false;
}

bool HasLineContaining(const DriverRun& run, const std::wstring& start, const std::wstring& text)
{
    for (const std::wstring& line : run.All(start)) {
        if (line.find(text) != std::wstring::npos)
            return true;
    }
    return false;
}

std::wstring Listing(const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\n";
    return text;
}

}  // namespace

class UnicodeSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        UseDemoDescription(L"UnicodeSetupInfo.xml", kSuiteFolder);
        installed_ = InstallDemoSuite(false, &installLog_);
        if (!installed_)
            return;
        before_ = TakeInventory();
        run_ = Drive(kSteps);
        scriptRan_ = WaitUntilGone(InstalledUninstaller(), 30000);
        WaitUntilGone(SuiteSystemFolder(), 5000);
        after_ = TakeInventory();
    }
    static void TearDownTestSuite() { RemoveDemoSuite(); }
    void SetUp() override
    {
        ASSERT_TRUE(installed_) << installLog_;
        ASSERT_EQ(0u, run_.exitCode) << run_.output;
    }

    static bool installed_;
    static std::string installLog_;
    static Inventory before_;
    static Inventory after_;
    static DriverRun run_;
    static bool scriptRan_;
};

bool UnicodeSuite::installed_ = false;
std::string UnicodeSuite::installLog_;
Inventory UnicodeSuite::before_;
Inventory UnicodeSuite::after_;
DriverRun UnicodeSuite::run_;
bool UnicodeSuite::scriptRan_ = false;

TEST_F(UnicodeSuite, EveryItemIsLaidDownUnderItsTrueName)
{
    // The inventory finds every item by the names it reads, the OEM INF copies by their model
    // keys through the system's profile reader, the longest model's key by its whole name.
    // Only the scan-push program and its mutex are not made: the wizard refuses to start while
    // they run.
    EXPECT_GT(before_.suitePresent, 0);
    std::vector<std::wstring> absent;
    for (const std::wstring& line : before_.lines) {
        if (line.compare(0, 7, L"suite, ") == 0 && line.size() > 8 && line.compare(line.size() - 8, 8, L", absent") == 0)
            absent.push_back(line);
    }
    EXPECT_EQ((std::vector<std::wstring>{L"suite, process, VxScanP\u00fcsh.exe, absent",
                                         L"suite, mutex, Vellix.Scan.L\u00e4uft, absent"}),
              absent)
        << Utf8(Listing(before_.lines));
    const std::vector<std::wstring> present = before_.Present(L"suite");
    for (const wchar_t* model : {kAccented, kCjk, kLongest}) {
        SCOPED_TRACE(Utf8(model));
        EXPECT_TRUE(HasLine(present, std::wstring(L"suite, printer, ") + model + L", present"));
        // The last model's key holds another vendor's subkey, so it is kept by design: a neighbour.
        const std::vector<std::wstring> neighbours = before_.Present(L"neighbour");
        EXPECT_TRUE(HasLine(present, std::wstring(L"suite, registry key, HKLM\\Software\\") + model + L", present") ||
                    HasLine(neighbours, std::wstring(L"neighbour, registry key, HKLM\\Software\\") + model + L", present"));
    }
    EXPECT_TRUE(HasLine(present, std::wstring(L"suite, oem inf, ") + kAccented + L" = vxpr\u00e9cis.inf, present"));
    EXPECT_TRUE(HasLine(present, std::wstring(L"suite, folder, ") + SuiteSystemFolder() + L", present"));
}

TEST_F(UnicodeSuite, TheConfirmationPageShowsTheTrueTitleAndNames)
{
    SCOPED_TRACE(run_.output);
    const DriverLine* window = run_.Find(L"window");
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(kTitle, QuotedAfter(window->text, L"window"));
    for (const wchar_t* model : {kAccented, kCjk, kLongest})
        EXPECT_TRUE(HasLineContaining(run_, L"item ", std::wstring(L"\"") + model + L"\"")) << Utf8(model);
    EXPECT_NE(nullptr, run_.Find(L"shot unicode-confirm.bmp"));
    const DriverLine* reports = run_.Find(L"reports");
    ASSERT_NE(nullptr, reports);
    EXPECT_EQ(L"reports 5 20 30 40 50 60 75 80 100 finished", reports->text);
}

TEST_F(UnicodeSuite, NothingOfTheSuiteIsLeftEveryNeighbourIsKeptAndTheExitScriptRemovedTheUninstaller)
{
    EXPECT_EQ(0, after_.suitePresent) << Utf8(Listing(after_.Present(L"suite")));
    EXPECT_EQ(before_.neighboursPresent, after_.neighboursPresent) << Utf8(Listing(after_.Present(L"neighbour")));
    EXPECT_TRUE(scriptRan_) << "the exit script did not delete the uninstaller";
    EXPECT_FALSE(FileExists(InstalledUninstaller()));
    EXPECT_FALSE(FolderExists(SuiteSystemFolder()));
    EXPECT_TRUE(FolderExists(SystemFolder()));
}
