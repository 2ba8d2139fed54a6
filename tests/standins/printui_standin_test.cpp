// The printer-UI stand-in: its command line, and queues deleted through rundll32 as the
// uninstaller starts it.
#include "platform_state.h"
#include "printui_command.h"
#include "test_queues.h"
#include "standin_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <string>

namespace {

// ParsePrintUiCommand returns true for every line here, null and empty included. The action is
// DeleteLocalPrinter only when /dl and a non-empty /n name both appear. Switches match in any case
// and any order, and blanks or tabs separate them. /q changes nothing, and quotes may sit inside a
// word: "X\" Y\"Z" gives "X YZ". A later /n replaces an earlier one.
TEST(PrintUiCommandLine, OnlyTheDeletionOfANamedLocalQueueIsAnAction)
{
    struct Case {
        const wchar_t* commandLine;
        PrintUiAction action;
        const wchar_t* name;
    };
    // The name is filled in even when no action results, as the /dn and bare /n rows show.
    const Case cases[] = {
        {L"/dl /n \"X Y\"", PrintUiAction::DeleteLocalPrinter, L"X Y"},
        {L"/n \"X Y\" /dl", PrintUiAction::DeleteLocalPrinter, L"X Y"},
        {L"  /q\t/DL   /N\"X Y\"  ", PrintUiAction::DeleteLocalPrinter, L"X Y"},
        {L"/dl /n X", PrintUiAction::DeleteLocalPrinter, L"X"},
        {L"/dl /n X\" Y\"Z", PrintUiAction::DeleteLocalPrinter, L"X YZ"},
        {L"/dl /n \"\\\\server\\X Y\"", PrintUiAction::DeleteLocalPrinter, L"\\\\server\\X Y"},
        {L"/dl /n \"first\" /n \"X Y\"", PrintUiAction::DeleteLocalPrinter, L"X Y"},
        {L"/dn /n \"X Y\"", PrintUiAction::None, L"X Y"},
        {L"/n \"X Y\"", PrintUiAction::None, L"X Y"},
        {L"/dl /n \"\"", PrintUiAction::None, L""},
        {L"/dl /n", PrintUiAction::None, L""},
        {L"/dl", PrintUiAction::None, L""},
        {L"", PrintUiAction::None, L""},
        {nullptr, PrintUiAction::None, L""},
    };
    for (const Case& c : cases) {
        // Each failure is labelled with its command line. A null line cannot be narrowed, so it is
        // shown as "(null)".
        const std::string what = c.commandLine ? Narrow(c.commandLine) : "(null)";
        PrintUiCommand command;
        EXPECT_TRUE(ParsePrintUiCommand(c.commandLine, &command)) << what;
        EXPECT_EQ(c.action, command.action) << what;
        EXPECT_STREQ(c.name, command.printerName) << what;
    }
}

TEST(PrintUiCommandLine, NameLongerThanItsBufferIsRefusedNotCut)
{
    // The capacity counts the terminator, so capacity - 1 characters is the longest name that
    // fits.
    const std::wstring longest(kPrintUiNameCapacity - 1, L'Q');
    PrintUiCommand command;
    ASSERT_TRUE(ParsePrintUiCommand((L"/dl /n \"" + longest + L"\"").c_str(), &command));
    EXPECT_EQ(PrintUiAction::DeleteLocalPrinter, command.action);
    EXPECT_EQ(longest, command.printerName);

    // One character more makes the parse fail. Action and name are then reset to None and "", so a
    // shortened name can never reach a deletion.
    EXPECT_FALSE(ParsePrintUiCommand((L"/dl /n \"" + longest + L"Q\"").c_str(), &command));
    EXPECT_EQ(PrintUiAction::None, command.action);
    EXPECT_STREQ(L"", command.printerName);
}

constexpr wchar_t kTestDriver[] = L"Vellix Standin Test Driver";
// The spooler copies these three files, and TearDown deletes those copies by the same names.
const wchar_t* const kTestDriverFiles[] = {L"vxstandin_drv.dll", L"vxstandin_data.ppd", L"vxstandin_ui.dll"};

using PrintUiEntryW = DWORD(WINAPI*)(HWND, HINSTANCE, LPCWSTR, UINT);
using PrintUiEntryA = DWORD(WINAPI*)(HWND, HINSTANCE, LPCSTR, UINT);

// Two local queues, "<word>" and "<word> Two": the printer-UI command names the second one,
// so a name cut at its blank would hit the first.
class PrintUiStandin : public ::testing::Test {
protected:
    // The driver comes first because both queues are created with kTestDriver.
    void SetUp() override
    {
        AddTestDriver();
        bystander_ = UniqueName(L"StandinQueue");
        victim_ = bystander_ + L" Two";
        AddQueue(bystander_);
        AddQueue(victim_);
    }

    void TearDown() override
    {
        // The queues go before the driver, since a driver that a queue still uses cannot be
        // deleted.
        DeleteTestQueue(victim_);
        DeleteTestQueue(bystander_);
        DeletePrinterDriverExW(nullptr, nullptr, const_cast<wchar_t*>(kTestDriver), 0, 0);
        // Flag 0 leaves the copies that the spooler made of the driver files.
        wchar_t driverDirectory[MAX_PATH] = {};
        DWORD needed = 0;
        // The size is given in bytes. The "\\3\\" matches cVersion 3, so a file lands at <driver
        // directory>\3\vxstandin_drv.dll.
        if (GetPrinterDriverDirectoryW(nullptr, const_cast<wchar_t*>(L"Windows x64"), 1,
                                       reinterpret_cast<BYTE*>(driverDirectory), sizeof(driverDirectory), &needed)) {
            for (const wchar_t* file : kTestDriverFiles)
                DeleteFileW((std::wstring(driverDirectory) + L"\\3\\" + file).c_str());
        }
        // printui.dll stays loaded across the calls of one test and is released only here.
        if (printui_)
            FreeLibrary(printui_);
    }

    void AddTestDriver()
    {
        // The files are written to the scratch folder first. APD_COPY_NEW_FILES then has the
        // spooler copy them into its own driver directory.
        std::wstring paths[3];
        for (int i = 0; i < 3; ++i) {
            paths[i] = driverFiles_ / kTestDriverFiles[i];
            ASSERT_TRUE(WriteTextFile(paths[i], "driver file of the stand-in tests"));
        }
        DRIVER_INFO_2W driver = {};
        driver.cVersion = 3;
        driver.pName = const_cast<wchar_t*>(kTestDriver);
        driver.pEnvironment = const_cast<wchar_t*>(L"Windows x64");
        driver.pDriverPath = const_cast<wchar_t*>(paths[0].c_str());
        driver.pDataFile = const_cast<wchar_t*>(paths[1].c_str());
        driver.pConfigFile = const_cast<wchar_t*>(paths[2].c_str());
        ASSERT_TRUE(AddPrinterDriverExW(nullptr, 2, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES))
            << "error " << GetLastError();
    }

    void AddQueue(const std::wstring& name)
    {
        // AddTestQueue returns an empty string on success, and any other text shows up in the
        // failure message.
        ASSERT_EQ("", AddTestQueue(name, kTestDriver, L"FILE:"));
    }

    FARPROC LoadEntry(const char* name)
    {
        // The library is loaded once, on the first lookup. A missing library or export gives null,
        // which the tests assert on.
        if (!printui_)
            printui_ = LoadLibraryW(L"printui.dll");
        return printui_ ? GetProcAddress(printui_, name) : nullptr;
    }

    ScratchFolder driverFiles_{L"printui"};
    std::wstring bystander_;
    std::wstring victim_;
    HMODULE printui_ = nullptr;
};

TEST_F(PrintUiStandin, RundllDeletesTheNamedQueueOnly)
{
    // The command line starts with the program name, as rundll32 expects. The queue name is quoted
    // because it contains a blank.
    const std::wstring command = L"rundll32.exe printui.dll,PrintUIEntry /dl /n \"" + victim_ + L"\"";
    EXPECT_EQ(0, RunAndWait(SystemFolder() + L"\\rundll32.exe", command));
    EXPECT_FALSE(QueueExists(victim_));
    EXPECT_TRUE(QueueExists(bystander_));
}

TEST_F(PrintUiStandin, OtherCommandsLeaveEveryQueue)
{
    // The export goes through void* to turn the FARPROC into the entry's own function type.
    auto entry = reinterpret_cast<PrintUiEntryW>(reinterpret_cast<void*>(LoadEntry("PrintUIEntryW")));
    ASSERT_NE(nullptr, entry);
    const std::wstring quoted = L"\"" + victim_ + L"\"";
    const std::wstring commands[] = {L"/dn /n " + quoted, L"/n " + quoted, L"/dl", L"/dl /n \"\"",
                                     L"/dl /n \"" + victim_ + L" Three\""};
    for (const std::wstring& command : commands) {
        entry(nullptr, nullptr, command.c_str(), SW_HIDE);
        EXPECT_TRUE(QueueExists(victim_)) << Narrow(command);
        EXPECT_TRUE(QueueExists(bystander_)) << Narrow(command);
    }
}

TEST_F(PrintUiStandin, AnsiEntryDeletesTheNamedQueue)
{
    auto entry = reinterpret_cast<PrintUiEntryA>(reinterpret_cast<void*>(LoadEntry("PrintUIEntry")));
    ASSERT_NE(nullptr, entry);
    // Here /n comes before /dl. The ANSI entry returns ERROR_SUCCESS when it deletes the queue.
    const std::string command = "/n \"" + Narrow(victim_) + "\" /dl";  // the name is plain ASCII
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), entry(nullptr, nullptr, command.c_str(), SW_HIDE));
    EXPECT_FALSE(QueueExists(victim_));
    EXPECT_TRUE(QueueExists(bystander_));
}

}  // namespace
