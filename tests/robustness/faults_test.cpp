// Faults of the platform during one full uninstall of the demo suite (laid down by
// tools/suite-install), the whole sequence run in this process on a thread of its own with its
// real waits: an imaging service that never stops, a spooler that hangs while stopping, a file
// held open in every suite folder, a key that may not be deleted, a device whose removal fails,
// a printer that cannot be opened, a printer-UI program that never returns. Each run must post
// its finished report within the time of an unfaulted run plus the fault's own budget, remove
// everything else of the suite (tools/suite-inventory) and leave only what was held.
#include "sequence/uninstall_sequence.h"

#include "app/environment_probe.h"
#include "app/suite_values.h"
#include "import_override.h"
#include "played_windows.h"
#include "platform/mfc/afx_core.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "setup_writer.h"
#include "trace_recorder.h"
#include "ui/wizard_state.h"
#include "wizard_run.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <setupapi.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Time a run may take beyond an unfaulted run and the fault's budget: the machine is shared.
constexpr DWORD kSlackMs = 10000;
constexpr DWORD kRunLimitMs = 240000;  // a run still going after this is a hang

// ---- the faults, played through the imports of this executable ------------------------------
using OpenServiceFunction = SC_HANDLE(WINAPI*)(SC_HANDLE, LPCWSTR, DWORD);
using ControlServiceFunction = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPSERVICE_STATUS);
using QueryStatusFunction = BOOL(WINAPI*)(SC_HANDLE, LPSERVICE_STATUS);
using QueryStatusExFunction = BOOL(WINAPI*)(SC_HANDLE, SC_STATUS_TYPE, LPBYTE, DWORD, LPDWORD);
using ClassInstallerFunction = BOOL(WINAPI*)(DI_FUNCTION, HDEVINFO, PSP_DEVINFO_DATA);
using OpenPrinterFunction = BOOL(WINAPI*)(LPWSTR, LPHANDLE, LPPRINTER_DEFAULTSW);
using CreateProcessFunction = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                            LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
using DeleteKeyFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR);
using StartServiceFunction = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPCWSTR*);

OpenServiceFunction g_openService = nullptr;
ControlServiceFunction g_controlService = nullptr;
QueryStatusFunction g_queryStatus = nullptr;
QueryStatusExFunction g_queryStatusEx = nullptr;
ClassInstallerFunction g_classInstaller = nullptr;
OpenPrinterFunction g_openPrinter = nullptr;
CreateProcessFunction g_createProcess = nullptr;
DeleteKeyFunction g_deleteKey = nullptr;
StartServiceFunction g_startService = nullptr;

std::mutex g_lock;
std::map<SC_HANDLE, std::wstring> g_serviceNames;  // every service handle opened, by name
std::wstring g_stuckService;      // this service accepts the stop control and never stops
bool g_stopRequested = false;
std::wstring g_undeletableKey;    // a key of this name, wherever it lies, cannot be deleted
std::wstring g_failingDevice;     // the removal of devices whose ID begins so fails
std::wstring g_unopenablePrinter;
std::wstring g_printerUiStandIn;  // started in place of the printer-UI program
std::vector<DWORD> g_standInProcesses;
bool g_firstStartsTimeOut = false;            // the first start of each service fails with 1053
std::vector<std::wstring> g_timedOutServices;  // the services whose first start did

bool IsStuck(SC_HANDLE service)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto found = g_serviceNames.find(service);
    return found != g_serviceNames.end() && !g_stuckService.empty() &&
           _wcsicmp(found->second.c_str(), g_stuckService.c_str()) == 0;
}

SC_HANDLE WINAPI RecordOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access)
{
    SC_HANDLE service = g_openService(manager, name, access);
    if (service && name) {
        std::lock_guard<std::mutex> hold(g_lock);
        g_serviceNames[service] = name;
    }
    return service;
}

BOOL WINAPI StuckControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    if (control != SERVICE_CONTROL_STOP || !IsStuck(service))
        return g_controlService(service, control, status);
    g_stopRequested = true;
    BOOL read = g_queryStatus(service, status);
    status->dwCurrentState = SERVICE_STOP_PENDING;
    status->dwWaitHint = 2000;
    return read;
}

BOOL WINAPI StuckQueryStatus(SC_HANDLE service, LPSERVICE_STATUS status)
{
    BOOL read = g_queryStatus(service, status);
    if (read && g_stopRequested && IsStuck(service)) {
        status->dwCurrentState = SERVICE_STOP_PENDING;
        status->dwWaitHint = 2000;
        status->dwCheckPoint += 1;
    }
    return read;
}

BOOL WINAPI StuckQueryStatusEx(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    BOOL read = g_queryStatusEx(service, level, buffer, size, needed);
    if (read && g_stopRequested && IsStuck(service) && size >= sizeof(SERVICE_STATUS_PROCESS)) {
        auto* status = reinterpret_cast<SERVICE_STATUS_PROCESS*>(buffer);
        status->dwCurrentState = SERVICE_STOP_PENDING;
        status->dwWaitHint = 1000;
        status->dwCheckPoint += 1;
    }
    return read;
}

// A service manager that gives up on a service's first start without starting it, as Wine's
// does when the service process reports to another manager of the prefix.
BOOL WINAPI FirstStartTimingOut(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto found = g_serviceNames.find(service);
        if (g_firstStartsTimeOut && found != g_serviceNames.end()) {
            bool first = true;
            for (const std::wstring& name : g_timedOutServices)
                first = first && _wcsicmp(name.c_str(), found->second.c_str()) != 0;
            if (first) {
                g_timedOutServices.push_back(found->second);
                SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
                return FALSE;
            }
        }
    }
    return g_startService(service, argumentCount, arguments);
}

LSTATUS WINAPI RefusingDeleteKey(HKEY key, LPCWSTR name)
{
    if (name && !g_undeletableKey.empty() && _wcsicmp(name, g_undeletableKey.c_str()) == 0)
        return ERROR_ACCESS_DENIED;
    return g_deleteKey(key, name);
}

BOOL WINAPI FailingClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA device)
{
    if (function == DIF_REMOVE && device && !g_failingDevice.empty()) {
        wchar_t id[256] = {};
        if (SetupDiGetDeviceInstanceIdW(set, device, id, 256, nullptr) &&
            _wcsnicmp(id, g_failingDevice.c_str(), g_failingDevice.size()) == 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    return g_classInstaller(function, set, device);
}

BOOL WINAPI RefusingOpenPrinter(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults)
{
    if (name && !g_unopenablePrinter.empty() && g_unopenablePrinter == name) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_openPrinter(name, printer, defaults);
}

BOOL WINAPI HangingCreateProcess(LPCWSTR program, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                                 LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info)
{
    const wchar_t kPrinterUi[] = L"\\rundll32.exe";
    size_t length = program ? wcslen(program) : 0;
    if (g_printerUiStandIn.empty() || length < wcslen(kPrinterUi) ||
        _wcsicmp(program + length - wcslen(kPrinterUi), kPrinterUi) != 0)
        return g_createProcess(program, commandLine, processAttributes, threadAttributes, inherit, flags, environment,
                               folder, startup, info);
    BOOL started = g_createProcess(g_printerUiStandIn.c_str(), commandLine, processAttributes, threadAttributes, inherit,
                                   flags, environment, folder, startup, info);
    if (started) {
        std::lock_guard<std::mutex> hold(g_lock);
        g_standInProcesses.push_back(info->dwProcessId);
    }
    return started;
}

void ClearFaults()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_serviceNames.clear();
    g_stuckService.clear();
    g_stopRequested = false;
    g_undeletableKey.clear();
    g_failingDevice.clear();
    g_unopenablePrinter.clear();
    g_printerUiStandIn.clear();
    g_standInProcesses.clear();
    g_firstStartsTimeOut = false;
    g_timedOutServices.clear();
}

// ---- the inventory --------------------------------------------------------------------------
bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line)
{
    for (const std::wstring& l : lines) {
        if (l == line)
            return true;
    }
    return false;
}

std::wstring Joined(const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\n";
    return text;
}

bool ContainsNoCase(const std::wstring& text, const std::wstring& part)
{
    if (part.size() > text.size())
        return false;
    for (size_t at = 0; at + part.size() <= text.size(); ++at) {
        if (_wcsnicmp(text.c_str() + at, part.c_str(), part.size()) == 0)
            return true;
    }
    return false;
}

// The path of a "suite, folder, <path>, present" line; empty for other lines.
std::wstring FolderOf(const std::wstring& line)
{
    const std::wstring start = L"suite, folder, ";
    const std::wstring end = L", present";
    if (line.compare(0, start.size(), start) != 0 || line.size() < start.size() + end.size() ||
        line.compare(line.size() - end.size(), end.size(), end) != 0)
        return std::wstring();
    return line.substr(start.size(), line.size() - start.size() - end.size());
}

// ---- one run --------------------------------------------------------------------------------
struct RunOutcome {
    bool finished = false;
    DWORD ms = 0;                       // from the thread's start to the finished report
    std::vector<std::wstring> reports;  // as the window received them
    std::vector<std::wstring> left;     // suite items present afterwards
    std::vector<std::wstring> lost;     // neighbours present before and absent afterwards
    std::vector<std::wstring> trace;
};

class FaultedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearFaults();
        ASSERT_TRUE(openService_.active() && controlService_.active() && queryStatus_.active() &&
                    queryStatusEx_.active() && classInstaller_.active() && openPrinter_.active() &&
                    createProcess_.active() && windows10_.active() && deleteKey_.active() && startService_.active())
            << "a platform call that the faults play is not imported";
        g_openService = openService_.original<OpenServiceFunction>();
        g_controlService = controlService_.original<ControlServiceFunction>();
        g_queryStatus = queryStatus_.original<QueryStatusFunction>();
        g_queryStatusEx = queryStatusEx_.original<QueryStatusExFunction>();
        g_classInstaller = classInstaller_.original<ClassInstallerFunction>();
        g_openPrinter = openPrinter_.original<OpenPrinterFunction>();
        g_createProcess = createProcess_.original<CreateProcessFunction>();
        g_deleteKey = deleteKey_.original<DeleteKeyFunction>();
        g_startService = startService_.original<StartServiceFunction>();
        AfxSetResourceHandle(GetModuleHandleW(nullptr));  // string 243 of the desktop shortcuts
        window_ = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
        EnsureRunning(L"stisvc");
        EnsureRunning(L"Spooler");
    }

    void TearDown() override
    {
        ClearFaults();
        if (window_)
            DestroyWindow(window_);
        UnloadSetupDescription();
        RemoveDemoSuite();
        EnsureRunning(L"stisvc");
        EnsureRunning(L"Spooler");
    }

    // Lays the demo suite down, lets `fault` put the fault in place, runs the whole sequence,
    // lets `release` take the fault away, and takes the inventory. Fills outcome.
    void Run(RunOutcome& outcome, const std::function<void(const Inventory&)>& fault,
             const std::function<void()>& release)
    {
        std::string installLog;
        ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
        Inventory before = TakeInventory();
        ASSERT_GT(before.suitePresent, 0);
        ASSERT_TRUE(LoadSetupDescriptionFrom(InstalledDescription().c_str()));
        ReadSuiteValues();
        SuiteModelList models;
        BuildSuiteModelList(models);
        ASSERT_FALSE(models.empty());
        trace_.Clear();
        fault(before);
        RunWorker(models, outcome);
        release();
        UnloadSetupDescription();
        outcome.trace = trace_.Lines();
        Inventory after = TakeInventory();
        outcome.left = after.Present(L"suite");
        std::vector<std::wstring> kept = after.Present(L"neighbour");
        for (const std::wstring& line : before.Present(L"neighbour")) {
            if (!Contains(kept, line))
                outcome.lost.push_back(line);
        }
    }

    void RunWorker(const SuiteModelList& models, RunOutcome& outcome)
    {
        RunRequest request;  // full uninstall
        WorkerContext context;
        context.reportTarget = window_;
        context.request = &request;
        context.models = &models;
        const DWORD start = GetTickCount();
        HANDLE thread = CreateThread(nullptr, 0, &UninstallWorker, &context, 0, nullptr);
        ASSERT_NE(nullptr, thread);
        bool ended = false;
        while (!ended) {
            DWORD result = MsgWaitForMultipleObjects(1, &thread, FALSE, 1000, QS_ALLPOSTMESSAGE);
            MSG message = {};
            while (PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
                if (message.message != WM_UNINSTALL_PROGRESS)
                    continue;
                if (message.wParam == UNINSTALL_PROGRESS_FINISHED) {
                    outcome.finished = true;
                    outcome.ms = GetTickCount() - start;
                    outcome.reports.push_back(L"finished");
                } else {
                    outcome.reports.push_back(std::to_wstring(message.lParam));
                }
            }
            ended = result == WAIT_OBJECT_0;
            if (!ended && GetTickCount() - start > kRunLimitMs) {
                ADD_FAILURE() << "the run hangs: no end after " << kRunLimitMs << " ms";
                TerminateThread(thread, 1);  // its stack holds nothing of ours; the context is here
                WaitForSingleObject(thread, INFINITE);
                ended = true;
            }
        }
        CloseHandle(thread);
    }

    // The unfaulted run, once for all tests: its time and what it leaves.
    const RunOutcome& Baseline()
    {
        if (!baselineDone_) {
            baselineDone_ = true;
            Run(baseline_, [](const Inventory&) {}, [] {});
            std::printf("unfaulted run: %lu ms, %zu suite items left\n", static_cast<unsigned long>(baseline_.ms),
                        baseline_.left.size());
        }
        return baseline_;
    }

    // The common judgement: finished last and in time, no neighbour lost, and what is left
    // beyond the unfaulted run's leftovers is exactly what `held` accepts (and there is some when
    // mustLeave).
    void Judge(const char* fault, const RunOutcome& outcome, DWORD budgetMs,
               const std::function<bool(const std::wstring&)>& held, bool mustLeave)
    {
        const RunOutcome& clean = Baseline();
        std::vector<std::wstring> extra;
        for (const std::wstring& line : outcome.left) {
            if (!Contains(clean.left, line))
                extra.push_back(line);
        }
        std::printf("%s: finished after %lu ms (unfaulted %lu ms, budget %lu ms); %zu items held\n%ls", fault,
                    static_cast<unsigned long>(outcome.ms), static_cast<unsigned long>(clean.ms),
                    static_cast<unsigned long>(budgetMs), extra.size(), Joined(extra).c_str());
        ASSERT_TRUE(outcome.finished) << fault;
        const std::vector<std::wstring> full = {L"5", L"20", L"30", L"40", L"50", L"60", L"75", L"80", L"100", L"finished"};
        EXPECT_EQ(full, outcome.reports);
        EXPECT_LE(outcome.ms, clean.ms + budgetMs + kSlackMs) << fault;
        EXPECT_TRUE(outcome.lost.empty()) << "neighbours lost:\n" << Narrow(Joined(outcome.lost));
        for (const std::wstring& line : extra) {
            EXPECT_TRUE(held(line)) << "left although not held: " << Narrow(line);
        }
        if (mustLeave) {
            EXPECT_FALSE(extra.empty()) << "the held items are gone: the fault did not hold";
        }
    }

    bool Traced(const RunOutcome& outcome, const std::wstring& line) const { return Contains(outcome.trace, line); }

    HWND window_ = nullptr;
    TraceRecorder trace_;
    ImportOverride openService_{"advapi32.dll", "OpenServiceW", reinterpret_cast<const void*>(&RecordOpenService)};
    ImportOverride controlService_{"advapi32.dll", "ControlService", reinterpret_cast<const void*>(&StuckControlService)};
    ImportOverride queryStatus_{"advapi32.dll", "QueryServiceStatus", reinterpret_cast<const void*>(&StuckQueryStatus)};
    ImportOverride queryStatusEx_{"advapi32.dll", "QueryServiceStatusEx",
                                  reinterpret_cast<const void*>(&StuckQueryStatusEx)};
    ImportOverride classInstaller_{"setupapi.dll", "SetupDiCallClassInstaller",
                                   reinterpret_cast<const void*>(&FailingClassInstaller)};
    ImportOverride openPrinter_{"winspool.drv", "OpenPrinterW", reinterpret_cast<const void*>(&RefusingOpenPrinter)};
    ImportOverride createProcess_{"kernel32.dll", "CreateProcessW", reinterpret_cast<const void*>(&HangingCreateProcess)};
    PlayWindowsVersion windows10_;
    ImportOverride deleteKey_{"advapi32.dll", "RegDeleteKeyW", reinterpret_cast<const void*>(&RefusingDeleteKey)};
    ImportOverride startService_{"advapi32.dll", "StartServiceW", reinterpret_cast<const void*>(&FirstStartTimingOut)};

    static bool baselineDone_;
    static RunOutcome baseline_;
};

bool FaultedRun::baselineDone_ = false;
RunOutcome FaultedRun::baseline_;

}  // namespace

TEST_F(FaultedRun, UnfaultedRunRemovesTheWholeSuite)
{
    const RunOutcome& clean = Baseline();
    ASSERT_TRUE(clean.finished);
    EXPECT_TRUE(clean.left.empty()) << Narrow(Joined(clean.left));
    EXPECT_TRUE(clean.lost.empty()) << "neighbours lost:\n" << Narrow(Joined(clean.lost));
}

TEST_F(FaultedRun, ImagingServiceThatNeverStops)
{
    Baseline();
    RunOutcome outcome;
    Run(outcome, [](const Inventory&) { g_stuckService = L"stisvc"; }, [] { g_stuckService.clear(); });
    // Nothing is held: the service's files are not in use under this platform.
    Judge("imaging service never stops", outcome, 3000, [](const std::wstring&) { return false; }, false);
    EXPECT_TRUE(g_stopRequested) << "the fault was never met";
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(L"stisvc"));
}

TEST_F(FaultedRun, SpoolerThatHangsWhileStopping)
{
    Baseline();
    RunOutcome outcome;
    Run(outcome, [](const Inventory&) { g_stuckService = L"Spooler"; }, [] { g_stuckService.clear(); });
    // The driver files are held while the spooler has not stopped: they stay, and the spooler
    // (running all along) is not started again.
    Judge("spooler hangs in stop pending", outcome, 10000,
          [](const std::wstring& line) { return ContainsNoCase(line, L", file, ") && ContainsNoCase(line, L"\\spool\\drivers\\"); },
          true);
    EXPECT_TRUE(Traced(outcome, L"The print spooler did not stop within its time budget"));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(L"Spooler"));
}

// The restarts of both services are met by a service manager that gives up on the first start:
// each is asked again, and the run ends with both running and nothing of the suite left.
TEST_F(FaultedRun, ServiceStartsThatTimeOutOnce)
{
    Baseline();
    RunOutcome outcome;
    Run(outcome, [](const Inventory&) { g_firstStartsTimeOut = true; }, [] { g_firstStartsTimeOut = false; });
    Judge("first service starts time out", outcome, 2000, [](const std::wstring&) { return false; }, false);
    std::vector<std::wstring> timedOut = g_timedOutServices;
    for (std::wstring& name : timedOut)
        CharLowerW(&name[0]);
    std::sort(timedOut.begin(), timedOut.end());
    EXPECT_EQ((std::vector<std::wstring>{L"spooler", L"stisvc"}), timedOut) << "the fault was not met by both";
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(L"stisvc"));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(L"Spooler"));
    for (const std::wstring& line : outcome.trace) {
        EXPECT_EQ(std::wstring::npos, line.find(L"not running after its start")) << Narrow(line);
    }
}

TEST_F(FaultedRun, FileHeldOpenInEverySuiteFolder)
{
    Baseline();
    std::vector<HANDLE> handles;
    std::vector<std::wstring> held;
    std::vector<std::wstring> folders;
    RunOutcome outcome;
    Run(outcome,
        [&](const Inventory& before) {
            for (const std::wstring& line : before.lines) {
                std::wstring folder = FolderOf(line);
                if (folder.empty())
                    continue;
                std::wstring path = folder + L"\\held by another program.dat";
                HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          CREATE_ALWAYS, 0, nullptr);
                ASSERT_NE(INVALID_HANDLE_VALUE, file) << Narrow(path);
                handles.push_back(file);
                held.push_back(path);
                folders.push_back(line);
            }
        },
        [&] {
            for (HANDLE file : handles)
                CloseHandle(file);
        });
    for (const std::wstring& path : held) {
        EXPECT_TRUE(FileExists(path)) << "a file held open was deleted: " << Narrow(path);
        DeleteFileW(path.c_str());
    }
    ASSERT_FALSE(folders.empty());
    // The folders stay, holding the held files; everything else in them is gone.
    Judge("file held open in every suite folder", outcome, 0,
          [&](const std::wstring& line) { return Contains(folders, line); }, true);
}

TEST_F(FaultedRun, RegistryKeyWithoutDeleteRights)
{
    Baseline();
    RunOutcome outcome;
    // Every key named after the first model refuses to be deleted (access denied): its
    // software, uninstall and 32-bit view keys, and its driver's key, with which the driver
    // stays. (The suite's key under the current user holds another vendor's subkey in the
    // demo, so it stays anyway.)
    Run(outcome, [](const Inventory&) { g_undeletableKey = L"Vellix LX-2100 Series"; },
        [] { g_undeletableKey.clear(); });
    Judge("registry key without delete rights", outcome, 0,
          [](const std::wstring& line) {
              return (ContainsNoCase(line, L", registry key, ") && ContainsNoCase(line, L"\\Vellix LX-2100 Series, present")) ||
                     ContainsNoCase(line, L", printer driver, Vellix LX-2100 Series, present");
          },
          true);
}

TEST_F(FaultedRun, DeviceWhoseRemovalFails)
{
    Baseline();
    const std::wstring scanner = L"USB\\VID_2F1A&PID_3301";
    RunOutcome outcome;
    Run(outcome, [&](const Inventory&) { g_failingDevice = scanner; }, [] { g_failingDevice.clear(); });
    Judge("device whose removal fails", outcome, 0,
          [&](const std::wstring& line) { return ContainsNoCase(line, L", device, " + scanner); }, true);
}

TEST_F(FaultedRun, PrinterThatCannotBeOpened)
{
    Baseline();
    const std::wstring printer = L"Vellix CP-4500 Series";
    RunOutcome outcome;
    Run(outcome, [&](const Inventory&) { g_unopenablePrinter = printer; }, [] { g_unopenablePrinter.clear(); });
    // The queue is out of the spooler's reach; the registry pass may still take its keys.
    Judge("printer that cannot be opened", outcome, 0,
          [&](const std::wstring& line) { return line == L"suite, printer, " + printer + L", present"; }, false);
}

TEST_F(FaultedRun, PrinterUiProgramThatNeverReturns)
{
    Baseline();
    RunOutcome outcome;
    Run(outcome, [](const Inventory&) { g_printerUiStandIn = ToolsFolder() + L"\\suite-idle.exe"; },
        [] {
            std::lock_guard<std::mutex> hold(g_lock);
            for (DWORD id : g_standInProcesses) {
                HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
                if (process) {
                    TerminateProcess(process, 0);
                    WaitForSingleObject(process, 5000);
                    CloseHandle(process);
                }
            }
        });
    EXPECT_FALSE(g_standInProcesses.empty()) << "the printer-UI program was never started";
    // The queue is then deleted through the spooler: nothing is held.
    Judge("printer-UI program never returns", outcome, 30000, [](const std::wstring&) { return false; }, false);
    EXPECT_GE(outcome.ms, 30000u) << "the run did not wait for the printer-UI program";
}
