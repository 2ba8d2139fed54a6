// The real wizard on the demo suite refuses to start while the scanner program runs or its
// mutex is held, and stays usable; its message boxes read right to left in Arabic only.
// (A queue with jobs cannot be made under Wine, whose spooler reports no jobs: the refusal
// with string 302 is shown by the wizard tests of tests/ui, which give the job count.)
#include "platform_state.h"
#include "res/resource_ids.h"
#include "wizard_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

class RunningProgram {
public:
    explicit RunningProgram(const std::wstring& commandLine)
    {
        std::vector<wchar_t> text(commandLine.begin(), commandLine.end());
        text.push_back(L'\0');
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        if (CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_)) {
            CloseHandle(info_.hThread);
            Sleep(500);  // let it start up
        }
    }
    ~RunningProgram()
    {
        if (info_.hProcess) {
            TerminateProcess(info_.hProcess, 0);
            WaitForSingleObject(info_.hProcess, 5000);
            CloseHandle(info_.hProcess);
        }
    }
    bool Running() const { return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

private:
    PROCESS_INFORMATION info_ = {};
};

std::string ReadText(const std::wstring& path)
{
    std::ifstream file(Utf8(path), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The text of the first element of that name in the demo description.
std::wstring DescriptionValue(const std::string& element)
{
    std::string xml = ReadText(DemoDescription());
    size_t start = xml.find("<" + element + ">");
    size_t end = xml.find("</" + element + ">");
    if (start == std::string::npos || end == std::string::npos)
        return std::wstring();
    start += element.size() + 2;
    std::string value = xml.substr(start, end - start);
    return std::wstring(value.begin(), value.end());
}

// Checks one refused start: the box with string 244, then the page as before, and the close
// question 309 on the cancel button.
void ExpectRefusedAndUsable(const DriverRun& run)
{
    ASSERT_EQ(0u, run.exitCode);
    EXPECT_NE(nullptr, run.Find(L"no box")) << "Escape on the confirmation page did something";
    std::vector<std::wstring> boxes = run.All(L"box \"");
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(EnglishString(IDS_SCANNER_APP_RUNNING), QuotedAfter(boxes[0], L" text "));
    EXPECT_EQ(EnglishString(IDS_SUITE_NAME), QuotedAfter(boxes[0], L"box "));
    EXPECT_EQ(nullptr, run.Find(L"page progress"));
    EXPECT_NE(nullptr, run.Find(L"showing confirm"));
    EXPECT_NE(nullptr, run.Find(L"button 1 \"" + EnglishString(IDS_UNINSTALL_ALL) + L"\" enabled"));
    EXPECT_EQ(EnglishString(IDS_CLOSE_QUESTION), QuotedAfter(boxes.back(), L" text "));
    EXPECT_NE(nullptr, run.Find(L"exit 0"));
}

// The installed description with its language list changed: `from` replaced by `to`.
bool RewriteLanguage(const std::string& original, const std::string& from, const std::string& to)
{
    std::string xml = original;
    size_t at = xml.find(from);
    if (at == std::string::npos)
        return false;
    xml.replace(at, from.size(), to);
    return WriteFileBytes(InstalledDescription(), xml.data(), xml.size());
}

}  // namespace

TEST(WizardRefusals, ScanPushProgramRunningRefusesTheStart)
{
    std::string installLog;
    ASSERT_TRUE(InstallDemoSuite(true, &installLog)) << installLog;
    DriverRun run = Drive(DriverScript(L"refused.txt"));
    SCOPED_TRACE(run.output);
    ExpectRefusedAndUsable(run);
    RemoveDemoSuite();
}

TEST(WizardRefusals, ScannerMutexOrAProgramOfThePushNameAloneRefusesTheStart)
{
    std::string installLog;
    ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
    {
        SCOPED_TRACE("the scanner's mutex held");
        std::wstring name = DescriptionValue("TwainMutex");
        ASSERT_FALSE(name.empty());
        HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
        ASSERT_NE(nullptr, mutex);
        DriverRun run = Drive(DriverScript(L"refused.txt"));
        SCOPED_TRACE(run.output);
        ExpectRefusedAndUsable(run);
        CloseHandle(mutex);
    }
    {
        SCOPED_TRACE("a program under the scan-push program's name");
        std::wstring push = DescriptionValue("pushexe");
        std::wstring name = push.substr(push.rfind(L'\\') + 1);
        ScratchFolder folder(L"push");
        ASSERT_TRUE(CopyFileW((ToolsFolder() + L"\\suite-idle.exe").c_str(), (folder / name).c_str(), FALSE));
        RunningProgram program(L"\"" + (folder / name) + L"\"");
        ASSERT_TRUE(program.Running());
        DriverRun run = Drive(DriverScript(L"refused.txt"));
        SCOPED_TRACE(run.output);
        ExpectRefusedAndUsable(run);
    }
    RemoveDemoSuite();
}

TEST(WizardRefusals, ArabicBoxesReadRightToLeftAndHebrewGetsNeitherTheBitsNorThePictures)
{
    std::string installLog;
    ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
    std::string original = ReadText(InstalledDescription());
    const std::string english = "<Lang_Info ID=\"English\">";
    const wchar_t steps[] = L"start UNINSTALLER\n"
                            L"wait-page confirm 60000\n"
                            L"probe\n"
                            L"modules\n"
                            L"click 2\n"
                            L"wait-box 30000\n"
                            L"answer ok\n"
                            L"wait-exit 30000\n";
    struct Case {
        const char* language;
        std::string replacement;  // for the English entry
        bool rightToLeft;
        bool pictureLibrary;
    };
    const Case cases[] = {
        {"English", english, false, true},
        {"Arabic", "<Lang_Info ID=\"Arabic\">Lang\\UninstallArabic.dll</Lang_Info><Lang_Info ID=\"Unused\">", true, false},
        {"Hebrew", "<Lang_Info ID=\"Hebrew\">", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(RewriteLanguage(original, english, c.replacement));
        DriverRun run = Drive(steps);
        SCOPED_TRACE(run.output);
        ASSERT_EQ(0u, run.exitCode);
        // Wine's message boxes ignore the two bits: the style the program asked for is read
        // where it calls MessageBoxW.
        const DriverLine* style = run.Find(L"box-style");
        ASSERT_NE(nullptr, style);
        bool rtl = style->text.find(L" rtl-reading") != std::wstring::npos;
        bool right = style->text.find(L" right") != std::wstring::npos;
        EXPECT_EQ(c.rightToLeft, rtl);
        EXPECT_EQ(c.rightToLeft, right);
        // Loaded as a module, or mapped for its resources alone.
        bool pictures = false;
        for (const wchar_t* kind : {L"module ", L"mapped "}) {
            for (const std::wstring& line : run.All(kind))
                pictures = pictures || line.find(L"\\Kvrsrc64.dll") != std::wstring::npos;
        }
        EXPECT_EQ(c.pictureLibrary, pictures);
    }
    WriteFileBytes(InstalledDescription(), original.data(), original.size());
    RemoveDemoSuite();
}
