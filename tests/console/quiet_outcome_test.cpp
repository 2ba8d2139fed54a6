// What the console uninstaller answers when the platform refuses it: the demo suite is laid down
// by the suite's installer, the program's own code runs in this process with its path reported
// as the installed one, and a refused call is played by overriding that import. What is left is
// read from the platform and from the log the program writes.
#include "installed_suite.h"
#include "wizard_run.h"

#include "import_override.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>
#include <winspool.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int RunUninstallQuiet(int argumentCount, wchar_t** arguments);

namespace {

const wchar_t kFaxDriver[] = L"Vellix PC-FAX V.3";
const wchar_t kChosenPrinter[] = L"Vellix LX-2100 Series (Copy 1)";
const wchar_t kSuiteQueue[] = L"Vellix LX-2100 Series";

std::wstring InstalledQuiet() { return SuiteSystemFolder() + L"\\Setup\\UninstallQuiet.exe"; }

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// ---- the program's own path, as the installed program sees it ---------------------------------
using GetModuleFileNameFunction = DWORD(WINAPI*)(HMODULE, LPWSTR, DWORD);
GetModuleFileNameFunction g_getModuleFileName = nullptr;

DWORD WINAPI InstalledModuleFileName(HMODULE module, LPWSTR path, DWORD capacity)
{
    if (module != nullptr && module != GetModuleHandleW(nullptr))
        return g_getModuleFileName(module, path, capacity);
    const std::wstring installed = InstalledQuiet();
    if (installed.size() + 1 > capacity)
        return 0;
    wcscpy(path, installed.c_str());
    return static_cast<DWORD>(installed.size());
}

// The clean-up script would wait for this process and then delete the programs under the next
// test: it is not started here (the script has tests of its own).
HINSTANCE WINAPI RefuseShellExecute(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT)
{
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_ACCESSDENIED));
}

// ---- a spooler that does not answer, as Windows' client answers while the service is stopped --
constexpr DWORD kSpoolerUnavailable = RPC_S_SERVER_UNAVAILABLE;  // 1722

BOOL WINAPI UnavailableEnumPrinters(DWORD, LPWSTR, DWORD, LPBYTE, DWORD, LPDWORD needed, LPDWORD returned)
{
    if (needed != nullptr)
        *needed = 0;
    if (returned != nullptr)
        *returned = 0;
    SetLastError(kSpoolerUnavailable);
    return FALSE;
}

BOOL WINAPI UnavailableOpenPrinter(LPWSTR, LPHANDLE printer, LPPRINTER_DEFAULTSW)
{
    if (printer != nullptr)
        *printer = nullptr;
    SetLastError(kSpoolerUnavailable);
    return FALSE;
}

BOOL WINAPI UnavailableDeleteDriver(LPWSTR, LPWSTR, LPWSTR, DWORD, DWORD)
{
    SetLastError(kSpoolerUnavailable);
    return FALSE;
}

// The spooler's answer for the fax driver, as a test sets it: the other drivers go on to the
// real call.
DWORD g_faxDriverAnswer = ERROR_SUCCESS;
using DeleteDriverFunction = BOOL(WINAPI*)(LPWSTR, LPWSTR, LPWSTR, DWORD, DWORD);
DeleteDriverFunction g_deleteDriver = nullptr;

BOOL WINAPI AnswerForFaxDriver(LPWSTR server, LPWSTR environment, LPWSTR driver, DWORD flags, DWORD version)
{
    if (driver != nullptr && wcscmp(driver, kFaxDriver) == 0) {
        SetLastError(g_faxDriverAnswer);
        return FALSE;
    }
    return g_deleteDriver(server, environment, driver, flags, version);
}

struct QuietAnswer {
    int exitCode;
    std::string log;
};

std::string ReadFile(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class QuietOutcome : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string installLog;
        ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        log_ = std::wstring(temp) + L"vx-console-test-" + std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(log_.c_str());
    }

    void TearDown() override
    {
        DeleteFileW(log_.c_str());
        RemoveDemoSuite();
    }

    // One run of the program with these arguments and a log of its own; the log's new lines.
    QuietAnswer Run(std::vector<std::wstring> arguments)
    {
        ImportOverride moduleName("KERNEL32.dll", "GetModuleFileNameW",
                                  reinterpret_cast<const void*>(&InstalledModuleFileName));
        g_getModuleFileName = moduleName.original<GetModuleFileNameFunction>();
        ImportOverride shell("SHELL32.dll", "ShellExecuteW", reinterpret_cast<const void*>(&RefuseShellExecute));
        EXPECT_TRUE(moduleName.active());
        DeleteFileW(log_.c_str());
        arguments.insert(arguments.begin(), {L"UninstallQuiet.exe", L"--log", log_});
        std::vector<wchar_t*> argv;
        for (std::wstring& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        QuietAnswer answer;
        answer.exitCode = RunUninstallQuiet(static_cast<int>(arguments.size()), argv.data());
        answer.log = ReadFile(log_);
        return answer;
    }

    std::wstring log_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool QueueThere(const wchar_t* name)
{
    for (const std::wstring& queue : LocalPrinters()) {
        if (queue == name)
            return true;
    }
    return false;
}

// A full run while the spooler does not answer removes nothing and says so with 1603, listing
// the suite's queues; SetupInfo.xml and both programs stay for the next run. With the spooler
// back, that run removes the suite and answers 3010 with nothing left.
TEST_F(QuietOutcome, AnUnreachableSpoolerEndsTheFullRunBeforeAnythingAndASecondRunFinishes)
{
    {
        OVERRIDE_IMPORT(enumPrinters, "WINSPOOL.DRV", EnumPrintersW, &UnavailableEnumPrinters);
        OVERRIDE_IMPORT(openPrinter, "WINSPOOL.DRV", OpenPrinterW, &UnavailableOpenPrinter);
        OVERRIDE_IMPORT(deleteDriver, "WINSPOOL.DRV", DeletePrinterDriverExW, &UnavailableDeleteDriver);
        QuietAnswer refused = Run({});
        SCOPED_TRACE(refused.log);
        EXPECT_EQ(static_cast<int>(ERROR_INSTALL_FAILURE), refused.exitCode);
        EXPECT_TRUE(Has(refused.log, "the print spooler cannot be reached (error 1722)"));
        EXPECT_TRUE(Has(refused.log, "left: printer queue \"Vellix LX-2100 Series\""));
        EXPECT_TRUE(Has(refused.log, "left: printer queue \"Vellix LX-2100 Series (Copy 1)\""));
        EXPECT_TRUE(Has(refused.log, "left: printer driver \"Vellix LX-2100 Series\" (error 1722)"));
        EXPECT_TRUE(Has(refused.log, "exit code 1603"));
        EXPECT_FALSE(Has(refused.log, "step ")) << "no step ran";
    }
    EXPECT_TRUE(QueueThere(kSuiteQueue));
    EXPECT_TRUE(FileExists(InstalledDescription()));
    EXPECT_TRUE(FileExists(InstalledQuiet()));
    EXPECT_TRUE(FileExists(InstalledUninstaller()));

    QuietAnswer finished = Run({});
    SCOPED_TRACE(finished.log);
    EXPECT_EQ(static_cast<int>(ERROR_SUCCESS_REBOOT_REQUIRED), finished.exitCode);
    EXPECT_TRUE(Has(finished.log, "step printer queues: removed"));
    EXPECT_TRUE(Has(finished.log, "left: nothing of the suite"));
    EXPECT_FALSE(Has(finished.log, "UninstallQuiet: left:"));
    EXPECT_TRUE(Has(finished.log, "exit code 3010"));
    EXPECT_FALSE(QueueThere(kSuiteQueue));
    EXPECT_FALSE(FileExists(InstalledDescription())) << "the suite's system folder goes with a finished run";
}

// The same for one printer: 1603 while the spooler does not answer and the queue is there; 0
// once the spooler is back and the queue gone.
TEST_F(QuietOutcome, AnUnreachableSpoolerKeepsTheChosenPrinterWith1603UntilTheSpoolerIsBack)
{
    {
        OVERRIDE_IMPORT(enumPrinters, "WINSPOOL.DRV", EnumPrintersW, &UnavailableEnumPrinters);
        OVERRIDE_IMPORT(openPrinter, "WINSPOOL.DRV", OpenPrinterW, &UnavailableOpenPrinter);
        QuietAnswer refused = Run({L"--printer", kChosenPrinter});
        SCOPED_TRACE(refused.log);
        EXPECT_EQ(static_cast<int>(ERROR_INSTALL_FAILURE), refused.exitCode);
        EXPECT_TRUE(Has(refused.log, "left: printer queue \"Vellix LX-2100 Series (Copy 1)\""));
        EXPECT_FALSE(Has(refused.log, "No printer named"));
    }
    EXPECT_TRUE(QueueThere(kChosenPrinter));

    QuietAnswer removed = Run({L"--printer", kChosenPrinter});
    SCOPED_TRACE(removed.log);
    EXPECT_EQ(static_cast<int>(ERROR_SUCCESS), removed.exitCode);
    EXPECT_TRUE(Has(removed.log, "step the chosen printer queue: removed"));
    EXPECT_FALSE(QueueThere(kChosenPrinter));
    EXPECT_TRUE(QueueThere(kSuiteQueue)) << "only the chosen queue goes";
    EXPECT_TRUE(FileExists(InstalledDescription()));
}

// A printer driver that stays is judged by the spooler's answer to its deletion: in use (a
// queue or a job holds it) needs another run, 1603, with everything kept; refused for the
// deletion flag itself (Wine's spooler, for every flag) is what Windows does not answer, so it
// is not counted and the run ends with 3010.
TEST_F(QuietOutcome, AFaxDriverLeftIsJudgedByTheSpoolersAnswer)
{
    OVERRIDE_IMPORT(deleteDriver, "WINSPOOL.DRV", DeletePrinterDriverExW, &AnswerForFaxDriver);
    g_deleteDriver = deleteDriver.original<DeleteDriverFunction>();

    g_faxDriverAnswer = ERROR_INVALID_PARAMETER;
    QuietAnswer flagRefused = Run({});
    {
        SCOPED_TRACE(flagRefused.log);
        EXPECT_EQ(static_cast<int>(ERROR_SUCCESS_REBOOT_REQUIRED), flagRefused.exitCode);
        EXPECT_TRUE(Has(flagRefused.log, "not counted: printer driver \"Vellix PC-FAX V.3\" kept by a spooler that "
                                         "refuses the deletion flags (error 87)"));
        EXPECT_FALSE(Has(flagRefused.log, "UninstallQuiet: left:"));
        EXPECT_FALSE(FileExists(InstalledDescription()));
    }

    std::string installLog;
    ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
    g_faxDriverAnswer = ERROR_PRINTER_DRIVER_IN_USE;
    QuietAnswer inUse = Run({});
    SCOPED_TRACE(inUse.log);
    EXPECT_EQ(static_cast<int>(ERROR_INSTALL_FAILURE), inUse.exitCode);
    EXPECT_TRUE(Has(inUse.log, "UninstallQuiet: left: printer driver \"Vellix PC-FAX V.3\" (error 3001)"));
    EXPECT_TRUE(Has(inUse.log, "SetupInfo.xml and the uninstaller stay"));
    EXPECT_TRUE(Has(inUse.log, "exit code 1603"));
}

}  // namespace
