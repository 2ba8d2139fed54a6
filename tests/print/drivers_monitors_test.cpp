// Print drivers, monitors and driver files on real state of the prefix: printer drivers added
// with AddPrinterDriverExW, monitors with AddMonitorW, driver files written in the spooler's
// driver folders, and the prefix's own "Spooler" service stopped and started. Wine's spooler
// calls work whether the service runs or not, and refuse the deletion flag of the driver
// call; where a test needs Windows' behaviour, the two calls are replaced by ones that act as
// Windows does (they fail while the spooler is stopped, and the driver deletion removes the
// driver and its unused files). Overrides otherwise play faults and other service states, and
// record the waits instead of waiting.
#include "print/drivers_monitors.h"

#include "app/environment_probe.h"
#include "import_override.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "timing_out_starts.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

const wchar_t kSpooler[] = L"Spooler";
const wchar_t kEnvironment[] = L"Windows x64";
const wchar_t kDriversKey[] = L"System\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\";
const wchar_t kMonitorsKey[] = L"System\\CurrentControlSet\\Control\\Print\\Monitors\\";
const wchar_t* const kDriverFileValues[] = {L"Driver", L"Data File", L"Configuration File", L"Help File"};

// ---- the prefix's spooler service, read and driven by the test itself ----------------------

// Set while the test's own helpers open service handles, which the handle ledger leaves out.
bool g_testHelperOpening = false;

class TestHelperOpening {
public:
    TestHelperOpening() : outer_(g_testHelperOpening) { g_testHelperOpening = true; }
    ~TestHelperOpening() { g_testHelperOpening = outer_; }

private:
    bool outer_;
};

// Brings the spooler into `wanted` (running or stopped) and waits until it is there.
bool PutSpoolerInto(DWORD wanted)
{
    TestHelperOpening helper;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    SC_HANDLE service = OpenServiceW(manager, kSpooler, SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (service) {
        if (ServiceState(kSpooler) != wanted) {
            SERVICE_STATUS status = {};
            if (wanted == SERVICE_RUNNING)
                StartServiceW(service, 0, nullptr);
            else
                ControlService(service, SERVICE_CONTROL_STOP, &status);
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    for (int tries = 0; tries < 200 && ServiceState(kSpooler) != wanted; ++tries)
        WaitForSingleObject(GetCurrentProcess(), 50);  // a pause that is not an import of Sleep
    return ServiceState(kSpooler) == wanted;
}

bool DriverExists(const std::wstring& name)
{
    return KeyExists(HKEY_LOCAL_MACHINE, kDriversKey + name);
}

bool MonitorExists(const std::wstring& name)
{
    return KeyExists(HKEY_LOCAL_MACHINE, kMonitorsKey + name);
}

std::wstring DriverDirectory(const wchar_t* environment)
{
    wchar_t directory[MAX_PATH] = {};
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, const_cast<wchar_t*>(environment), 1, reinterpret_cast<BYTE*>(directory),
                                    sizeof(directory), &needed))
        return L"";
    return directory;
}

// The driver's files as its registry key names them.
std::vector<std::wstring> DriverFileNames(const std::wstring& name)
{
    std::vector<std::wstring> files;
    for (const wchar_t* value : kDriverFileValues) {
        std::wstring file = ReadStringValue(HKEY_LOCAL_MACHINE, kDriversKey + name, value);
        if (!file.empty())
            files.push_back(file);
    }
    return files;
}

std::vector<std::wstring> InstalledDriverNames()
{
    std::vector<std::wstring> names;
    HKEY key = nullptr;
    std::wstring path = kDriversKey;
    path.pop_back();
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.push_back(name);
        }
        RegCloseKey(key);
    }
    return names;
}

// ---- the spooler calls as Windows makes them ----------------------------------------------

struct DriverDeletion {
    bool server;
    bool environment;
    std::wstring name;
    DWORD flags;
    DWORD version;
};

using DeleteDriverFunction = BOOL(WINAPI*)(LPWSTR, LPWSTR, LPWSTR, DWORD, DWORD);
using DeleteMonitorFunction = BOOL(WINAPI*)(LPWSTR, LPWSTR, LPWSTR);

DeleteDriverFunction g_wineDeleteDriver = nullptr;
DeleteMonitorFunction g_wineDeleteMonitor = nullptr;
std::vector<DriverDeletion> g_driverDeletions;
std::vector<std::wstring> g_monitorDeletions;

// Windows reaches the spooler through its service: with the service stopped every call fails.
BOOL WINAPI WindowsDeletePrinterDriverEx(LPWSTR server, LPWSTR environment, LPWSTR name, DWORD flags, DWORD version)
{
    g_driverDeletions.push_back({server != nullptr, environment != nullptr, name ? name : L"", flags, version});
    if (ServiceState(kSpooler) != SERVICE_RUNNING) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    if (!name || !DriverExists(name)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    std::vector<std::wstring> files = DriverFileNames(name);
    if (!g_wineDeleteDriver(server, environment, name, 0, 0))
        return FALSE;
    if (flags & (DPD_DELETE_UNUSED_FILES | DPD_DELETE_ALL_FILES)) {
        std::wstring versionFolder = DriverDirectory(kEnvironment) + L"\\3\\";
        for (const std::wstring& file : files) {
            bool used = false;
            for (const std::wstring& other : InstalledDriverNames()) {
                std::vector<std::wstring> otherFiles = DriverFileNames(other);
                used = used || std::find(otherFiles.begin(), otherFiles.end(), file) != otherFiles.end();
            }
            if (!used || (flags & DPD_DELETE_ALL_FILES))
                DeleteFileW((versionFolder + file).c_str());
        }
    }
    return TRUE;
}

BOOL WINAPI WindowsDeleteMonitor(LPWSTR server, LPWSTR environment, LPWSTR name)
{
    g_monitorDeletions.push_back(name ? name : L"");
    if (ServiceState(kSpooler) != SERVICE_RUNNING) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return FALSE;
    }
    return g_wineDeleteMonitor(server, environment, name);
}

class WindowsSpoolerCalls {
public:
    WindowsSpoolerCalls()
        : deleteDriver_("winspool.drv", "DeletePrinterDriverExW",
                        reinterpret_cast<const void*>(&WindowsDeletePrinterDriverEx)),
          deleteMonitor_("winspool.drv", "DeleteMonitorW", reinterpret_cast<const void*>(&WindowsDeleteMonitor))
    {
        g_wineDeleteDriver = deleteDriver_.original<DeleteDriverFunction>();
        g_wineDeleteMonitor = deleteMonitor_.original<DeleteMonitorFunction>();
        g_driverDeletions.clear();
        g_monitorDeletions.clear();
    }
    bool active() const { return deleteDriver_.active() && deleteMonitor_.active(); }

    std::vector<std::wstring> DriverNames() const
    {
        std::vector<std::wstring> names;
        for (const DriverDeletion& deletion : g_driverDeletions)
            names.push_back(deletion.name);
        return names;
    }

private:
    ImportOverride deleteDriver_;
    ImportOverride deleteMonitor_;
};

// ---- waits: recorded instead of waited, on the thread that runs the operation ----------------

std::vector<DWORD> g_waits;
DWORD g_waitingThread = 0;
// A clock for the operation's thread that moves only by the waits recorded, so that time
// budgets end exactly where the recorded waits say.
DWORD g_playedTicks = 0;
using TickCountFunction = DWORD(WINAPI*)();
TickCountFunction g_realTickCount = nullptr;

VOID WINAPI RecordSleep(DWORD milliseconds)
{
    if (GetCurrentThreadId() == g_waitingThread) {
        g_waits.push_back(milliseconds);
        g_playedTicks += milliseconds;
    }
}

DWORD WINAPI PlayedTickCount()
{
    return GetCurrentThreadId() == g_waitingThread ? g_playedTicks : g_realTickCount();
}

class WaitRecorder {
public:
    WaitRecorder() : sleep_("kernel32.dll", "Sleep", reinterpret_cast<const void*>(&RecordSleep))
    {
        g_waits.clear();
        g_waitingThread = GetCurrentThreadId();
    }
    bool active() const { return sleep_.active(); }
    const std::vector<DWORD>& Waits() const { return g_waits; }

private:
    ImportOverride sleep_;
};

// With a WaitRecorder: the operation's clock, starting shortly before the tick count wraps.
class PlayedClock {
public:
    PlayedClock() : clock_("kernel32.dll", "GetTickCount", reinterpret_cast<const void*>(&PlayedTickCount))
    {
        g_playedTicks = 0xFFFFF000;
        g_realTickCount = clock_.original<TickCountFunction>();
    }
    bool active() const { return clock_.active(); }

private:
    ImportOverride clock_;
};

// ---- service handles: every one opened is closed; faults in opening ---------------------------

using OpenManagerFunction = SC_HANDLE(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using OpenServiceFunction = SC_HANDLE(WINAPI*)(SC_HANDLE, LPCWSTR, DWORD);
using CloseHandleFunction = BOOL(WINAPI*)(SC_HANDLE);

OpenManagerFunction g_openManager = nullptr;
OpenServiceFunction g_openService = nullptr;
CloseHandleFunction g_closeHandle = nullptr;
std::vector<SC_HANDLE> g_openHandles;
std::vector<DWORD> g_accessAsked;  // manager, then service, as the code under test asks
bool g_refuseManager = false;
bool g_refuseService = false;
DWORD g_ledgerThread = 0;

SC_HANDLE WINAPI LedgerOpenManager(LPCWSTR machine, LPCWSTR database, DWORD access)
{
    bool mine = GetCurrentThreadId() == g_ledgerThread && !g_testHelperOpening;
    if (mine && g_refuseManager) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SC_HANDLE handle = g_openManager(machine, database, access);
    if (mine && handle) {
        g_openHandles.push_back(handle);
        g_accessAsked.push_back(access);
    }
    return handle;
}

SC_HANDLE WINAPI LedgerOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access)
{
    bool mine = GetCurrentThreadId() == g_ledgerThread && !g_testHelperOpening &&
                std::find(g_openHandles.begin(), g_openHandles.end(), manager) != g_openHandles.end();
    if (mine && g_refuseService) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SC_HANDLE handle = g_openService(manager, name, access);
    if (mine && handle) {
        g_openHandles.push_back(handle);
        g_accessAsked.push_back(access);
    }
    return handle;
}

BOOL WINAPI LedgerCloseHandle(SC_HANDLE handle)
{
    g_openHandles.erase(std::remove(g_openHandles.begin(), g_openHandles.end(), handle), g_openHandles.end());
    return g_closeHandle(handle);
}

// Counts the handles that the code under test opens and has not closed.
class ServiceHandleLedger {
public:
    ServiceHandleLedger()
        : openManager_("advapi32.dll", "OpenSCManagerW", reinterpret_cast<const void*>(&LedgerOpenManager)),
          openService_("advapi32.dll", "OpenServiceW", reinterpret_cast<const void*>(&LedgerOpenService)),
          closeHandle_("advapi32.dll", "CloseServiceHandle", reinterpret_cast<const void*>(&LedgerCloseHandle))
    {
        g_openManager = openManager_.original<OpenManagerFunction>();
        g_openService = openService_.original<OpenServiceFunction>();
        g_closeHandle = closeHandle_.original<CloseHandleFunction>();
        g_openHandles.clear();
        g_accessAsked.clear();
        g_refuseManager = false;
        g_refuseService = false;
        g_ledgerThread = GetCurrentThreadId();
    }
    ~ServiceHandleLedger() { g_ledgerThread = 0; }
    bool active() const { return openManager_.active() && openService_.active() && closeHandle_.active(); }
    size_t OpenCount() const { return g_openHandles.size(); }

private:
    ImportOverride openManager_;
    ImportOverride openService_;
    ImportOverride closeHandle_;
};

// ---- the service, played from a script: statuses, stop and start requests -------------------

std::vector<SERVICE_STATUS> g_script;  // what each status query answers, in turn
size_t g_scriptNext = 0;
bool g_scriptRepeatsLast = false;      // the last status is answered for ever
SERVICE_STATUS g_stopAnswer = {};
int g_stopRequests = 0;
int g_startRequests = 0;

SERVICE_STATUS Status(DWORD state, DWORD waitHint)
{
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwWaitHint = waitHint;
    return status;
}

BOOL WINAPI ScriptedQueryStatus(SC_HANDLE, LPSERVICE_STATUS status)
{
    if (g_scriptRepeatsLast && !g_script.empty() && g_scriptNext >= g_script.size())
        g_scriptNext = g_script.size() - 1;
    if (g_scriptNext >= g_script.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *status = g_script[g_scriptNext++];
    return TRUE;
}

BOOL WINAPI ScriptedControl(SC_HANDLE, DWORD control, LPSERVICE_STATUS status)
{
    ++g_stopRequests;
    if (control != SERVICE_CONTROL_STOP) {
        SetLastError(ERROR_DEPENDENT_SERVICES_RUNNING);
        return FALSE;
    }
    *status = g_stopAnswer;
    return TRUE;
}

BOOL WINAPI ScriptedStart(SC_HANDLE, DWORD, LPCWSTR*)
{
    ++g_startRequests;
    return TRUE;
}

// The prefix's spooler is not touched while the script plays.
class ScriptedService {
public:
    ScriptedService(std::vector<SERVICE_STATUS> script, SERVICE_STATUS stopAnswer, bool repeatsLast = false)
        : query_("advapi32.dll", "QueryServiceStatus", reinterpret_cast<const void*>(&ScriptedQueryStatus)),
          control_("advapi32.dll", "ControlService", reinterpret_cast<const void*>(&ScriptedControl)),
          start_("advapi32.dll", "StartServiceW", reinterpret_cast<const void*>(&ScriptedStart))
    {
        g_script = std::move(script);
        g_scriptNext = 0;
        g_scriptRepeatsLast = repeatsLast;
        g_stopAnswer = stopAnswer;
        g_stopRequests = 0;
        g_startRequests = 0;
    }
    bool active() const { return query_.active() && control_.active() && start_.active(); }

private:
    ImportOverride query_;
    ImportOverride control_;
    ImportOverride start_;
};

// ---- faults of the real service calls ----------------------------------------------------------

using ControlFunction = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPSERVICE_STATUS);
using QueryFunction = BOOL(WINAPI*)(SC_HANDLE, LPSERVICE_STATUS);

ControlFunction g_realControl = nullptr;
QueryFunction g_realQuery = nullptr;
std::vector<HANDLE> g_heldFiles;
bool g_stopSent = false;

// The running spooler keeps its files open; they are free once it has stopped.
BOOL WINAPI ControlReleasingHeldFiles(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    BOOL sent = g_realControl(service, control, status);
    if (sent && control == SERVICE_CONTROL_STOP) {
        for (int tries = 0; tries < 200 && ServiceState(kSpooler) != SERVICE_STOPPED; ++tries)
            WaitForSingleObject(GetCurrentProcess(), 20);
        for (HANDLE file : g_heldFiles)
            CloseHandle(file);
        g_heldFiles.clear();
    }
    g_stopSent = g_stopSent || sent;
    return sent;
}

BOOL WINAPI RefusedControl(SC_HANDLE, DWORD, LPSERVICE_STATUS)
{
    SetLastError(ERROR_DEPENDENT_SERVICES_RUNNING);
    return FALSE;
}

int g_startCalls = 0;

BOOL WINAPI RefusedStart(SC_HANDLE, DWORD, LPCWSTR*)
{
    ++g_startCalls;
    SetLastError(ERROR_SERVICE_DISABLED);
    return FALSE;
}

// The status can no longer be read once the stop has been asked for.
BOOL WINAPI QueryLostAfterStop(SC_HANDLE service, LPSERVICE_STATUS status)
{
    if (g_stopSent) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return g_realQuery(service, status);
}

// Sends the stop to the real spooler, and answers as a service still stopping does. What the
// real answer says depends on how fast the spooler's process ends: seen stopped there, the
// spooler would rightly be started again.
BOOL WINAPI ControlNotingStop(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    BOOL sent = g_realControl(service, control, status);
    g_stopSent = g_stopSent || sent;
    if (sent)
        status->dwCurrentState = SERVICE_STOP_PENDING;
    return sent;
}

// ---- Windows versions ----------------------------------------------------------------------

struct PlayedVersion {
    const char* name;
    DWORD major;
    DWORD minor;
    BYTE productType;
    bool fails;
};
PlayedVersion g_version = {};

BOOL WINAPI PlayedGetVersionEx(LPOSVERSIONINFOW info)
{
    if (g_version.fails) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->dwMajorVersion = g_version.major;
    info->dwMinorVersion = g_version.minor;
    info->dwBuildNumber = 1000;
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXW))
        reinterpret_cast<OSVERSIONINFOEXW*>(info)->wProductType = g_version.productType;
    return TRUE;
}

UINT WINAPI FailedWindowsDirectory(LPWSTR, UINT)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

// ---- the suite as the installer left it ------------------------------------------------------

// Two models, the second with a fax driver; a driver and a monitor of another vendor; driver
// files of both Windows families in folders of their own below the spooler's x64 and 32-bit
// driver folders.
class InstalledSuite : public ::testing::Test {
protected:
    void SetUp() override
    {
        spoolerWasRunning_ = ServiceState(kSpooler) == SERVICE_RUNNING;
        ASSERT_TRUE(PutSpoolerInto(SERVICE_RUNNING));

        std::wstring stem = UniqueName(L"Vellix DM");
        laser_ = stem + L" LX-2100 Series";
        mfp_ = stem + L" MF-3300 Series";
        fax_ = mfp_ + L" Fax";
        foreign_ = stem + L" Other Vendor Printer";
        tcpMonitor_ = stem + L" TCP/IP Port";
        languageMonitor_ = stem + L" Language Monitor";
        foreignMonitor_ = stem + L" Other Monitor";

        x64Directory_ = DriverDirectory(kEnvironment);
        x86Directory_ = DriverDirectory(L"Windows NT x86");
        ASSERT_FALSE(x64Directory_.empty());
        ASSERT_FALSE(x86Directory_.empty());
        std::wstring folderName = UniqueName(L"vxdm");
        nt6X64_ = x64Directory_ + L"\\" + folderName;
        nt6X86_ = x86Directory_ + L"\\" + folderName;
        xpX64_ = x64Directory_ + L"\\" + folderName + L"xp";
        xpX86_ = x86Directory_ + L"\\" + folderName + L"xp";
        ASSERT_NO_FATAL_FAILURE(WriteDriverFiles());

        for (const std::wstring* driver : {&laser_, &mfp_, &fax_, &foreign_})
            InstallDriver(*driver);
        for (const std::wstring* monitor : {&tcpMonitor_, &languageMonitor_, &foreignMonitor_})
            InstallMonitor(*monitor);

        ASSERT_TRUE(LoadSuiteDescription(L"<tcpmonitor>" + tcpMonitor_ + L"</tcpmonitor>"));
    }

    void TearDown() override
    {
        for (HANDLE file : g_heldFiles)
            CloseHandle(file);
        g_heldFiles.clear();
        DeleteFileW((ExecutableFolder() + kSetupFileName).c_str());
        LoadSetupDescription();
        for (const std::wstring& driver : {laser_, mfp_, fax_, foreign_})
            DeletePrinterDriverExW(nullptr, nullptr, const_cast<wchar_t*>(driver.c_str()), 0, 0);
        for (const std::wstring& file : driverFiles_)
            DeleteFileW(file.c_str());
        for (const std::wstring& monitor : {tcpMonitor_, languageMonitor_, foreignMonitor_})
            DeleteMonitorW(nullptr, nullptr, const_cast<wchar_t*>(monitor.c_str()));
        for (const std::wstring& folder : {nt6X64_, nt6X86_, xpX64_, xpX86_})
            RemoveTree(folder);
        PutSpoolerInto(spoolerWasRunning_ ? SERVICE_RUNNING : SERVICE_STOPPED);
    }

    // Every file of the four folders, listed or not (again after a run).
    void WriteDriverFiles()
    {
        for (const std::wstring& folder : {nt6X64_, nt6X86_, xpX64_, xpX86_})
            ASSERT_TRUE(MakeFolders(folder));
        for (const wchar_t* file : {L"vxdrv.dll", L"vxui.dll", L"vxlm.dll", L"other.dll"})
            ASSERT_TRUE(WriteTextFile(nt6X64_ + L"\\" + file, "driver file"));
        ASSERT_TRUE(MakeFolders(nt6X64_ + L"\\x64"));
        ASSERT_TRUE(WriteTextFile(nt6X64_ + L"\\x64\\vxdrv.dll", "same name one level down"));
        ASSERT_TRUE(WriteTextFile(nt6X86_ + L"\\vxdrv32.dll", "driver file"));
        for (const wchar_t* file : {L"vxdrv.dll", L"vxlm.dll"})
            ASSERT_TRUE(WriteTextFile(xpX64_ + L"\\" + file, "driver file"));
        ASSERT_TRUE(WriteTextFile(xpX86_ + L"\\vxdrv32.dll", "driver file"));
    }

    // The driver's files lie in the spooler's version folder, where the installer put them.
    void InstallDriver(const std::wstring& name)
    {
        std::wstring stem = UniqueName(L"vxdm");
        std::wstring driverPath = x64Directory_ + L"\\3\\" + stem + L"drv.dll";
        std::wstring dataPath = x64Directory_ + L"\\3\\" + stem + L".gpd";
        ASSERT_TRUE(WriteTextFile(driverPath, "driver"));
        ASSERT_TRUE(WriteTextFile(dataPath, "data"));
        DRIVER_INFO_3W info = {};
        info.cVersion = 3;
        info.pName = const_cast<wchar_t*>(name.c_str());
        info.pEnvironment = const_cast<wchar_t*>(kEnvironment);
        info.pDriverPath = const_cast<wchar_t*>(driverPath.c_str());
        info.pDataFile = const_cast<wchar_t*>(dataPath.c_str());
        info.pConfigFile = const_cast<wchar_t*>(driverPath.c_str());
        ASSERT_TRUE(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&info), APD_COPY_NEW_FILES))
            << "error " << GetLastError();
        ASSERT_TRUE(DriverExists(name));
        driverFiles_.push_back(driverPath);
        driverFiles_.push_back(dataPath);
    }

    void InstallMonitor(const std::wstring& name)
    {
        MONITOR_INFO_2W info = {const_cast<wchar_t*>(name.c_str()), nullptr, const_cast<wchar_t*>(L"localspl.dll")};
        ASSERT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<BYTE*>(&info))) << "error " << GetLastError();
        ASSERT_TRUE(MonitorExists(name));
    }

    // The folder as the setup description names it: below the root of the system drive.
    static std::wstring FolderText(const std::wstring& folder) { return folder.substr(2); }

    // The suite's setup description; `tcpMonitorEntry` is the TCP monitor's element (or none).
    bool LoadSuiteDescription(const std::wstring& tcpMonitorEntry, const std::wstring& extraNt6Folder = L"",
                              const std::wstring& extraFile = L"")
    {
        std::wstring body =
            L"<MODEL>"
            L"<Model_Info type=\"Printer\">" + laser_ + L"</Model_Info>"
            L"<Model_Info type=\"MFP\">" + mfp_ + L"</Model_Info>"
            L"</MODEL>"
            L"<FaxName><FaxModel Model=\"" + mfp_ + L"\">" + fax_ + L"</FaxModel></FaxName>"
            L"<PONEMENT><lmmonitor>" + languageMonitor_ + L"</lmmonitor>" + tcpMonitorEntry + L"</PONEMENT>"
            L"<DriverFiles>"
            L"<WinNT6>"
            L"<x64 ID=\"NT6-X64\">" + FolderText(nt6X64_) + L"</x64>"
            L"<x86 ID=\"NT6-W32X86\">" + FolderText(nt6X86_) + L"</x86>" + extraNt6Folder +
            L"</WinNT6>"
            L"<WinXP>"
            L"<x64 ID=\"XP-X64\">" + FolderText(xpX64_) + L"</x64>"
            L"<x86 ID=\"XP-W32X86\">" + FolderText(xpX86_) + L"</x86>"
            L"</WinXP>"
            L"<File Nt6=\"NT6-X64\" Xp=\"XP-X64\">x64\\vxdrv.dll</File>"
            L"<File Nt6=\"NT6-X64\">vxui.dll</File>"
            L"<File Nt6=\"NT6-X64\" Xp=\"XP-X64\">vxlm.dll</File>"
            L"<File Nt6=\"NT6-W32X86\" Xp=\"XP-W32X86\">W32X86\\vxdrv32.dll</File>" + extraFile +
            L"</DriverFiles>";
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SERTUP_INFO>" + Narrow(body) + "</SERTUP_INFO>\n";
        return WriteTextFile(ExecutableFolder() + kSetupFileName, xml) && LoadSetupDescription();
    }

    // Files that the setup description lists for each family, and those it does not list.
    std::vector<std::wstring> Nt6ListedFiles() const
    {
        return {nt6X64_ + L"\\vxdrv.dll", nt6X64_ + L"\\vxui.dll", nt6X64_ + L"\\vxlm.dll", nt6X86_ + L"\\vxdrv32.dll"};
    }
    std::vector<std::wstring> XpListedFiles() const
    {
        return {xpX64_ + L"\\vxdrv.dll", xpX64_ + L"\\vxlm.dll", xpX86_ + L"\\vxdrv32.dll"};
    }
    std::vector<std::wstring> UnlistedFiles() const
    {
        return {nt6X64_ + L"\\other.dll", nt6X64_ + L"\\x64\\vxdrv.dll"};
    }

    void ExpectFiles(const std::vector<std::wstring>& files, bool present) const
    {
        for (const std::wstring& file : files)
            EXPECT_EQ(present, FileExists(file)) << Narrow(file);
    }

    void ExpectSuiteDrivers(bool present) const
    {
        for (const std::wstring& driver : {laser_, mfp_, fax_})
            EXPECT_EQ(present, DriverExists(driver)) << Narrow(driver);
    }

    void ExpectSuiteMonitors(bool present) const
    {
        for (const std::wstring& monitor : {tcpMonitor_, languageMonitor_})
            EXPECT_EQ(present, MonitorExists(monitor)) << Narrow(monitor);
    }

    // Nothing of the suite was touched.
    void ExpectSuiteUntouched() const
    {
        ExpectSuiteDrivers(true);
        ExpectSuiteMonitors(true);
        ExpectFiles(Nt6ListedFiles(), true);
        ExpectFiles(XpListedFiles(), true);
        ExpectFiles(UnlistedFiles(), true);
    }

    // Opens a listed file the way the running spooler holds its driver files.
    void HoldFile(const std::wstring& path)
    {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        g_heldFiles.push_back(file);
        ASSERT_FALSE(DeleteFileW(path.c_str())) << "a held file must not be deletable";
    }

    std::wstring laser_, mfp_, fax_, foreign_;
    std::wstring tcpMonitor_, languageMonitor_, foreignMonitor_;
    std::vector<std::wstring> driverFiles_;  // two per driver, in the order installed
    std::wstring x64Directory_, x86Directory_;
    std::wstring nt6X64_, nt6X86_, xpX64_, xpX86_;
    bool spoolerWasRunning_ = false;
};

// ---- full runs on the prefix's spooler ----------------------------------------------------------

TEST_F(InstalledSuite, RemovesTheSuitesDriversMonitorsAndFilesAndRestartsTheSpooler)
{
    HoldFile(nt6X64_ + L"\\vxlm.dll");
    ServiceHandleLedger ledger;
    ASSERT_TRUE(ledger.active());
    WindowsSpoolerCalls windows;
    ASSERT_TRUE(windows.active());
    OVERRIDE_IMPORT(control, "advapi32.dll", ControlService, &ControlReleasingHeldFiles);
    g_realControl = control.original<ControlFunction>();
    WaitRecorder waits;
    ASSERT_TRUE(waits.active());
    TraceRecorder trace;

    EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);

    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(kSpooler));
    ExpectSuiteDrivers(false);
    EXPECT_TRUE(DriverExists(foreign_));
    // The spooler took the suite drivers' files with them (the other vendor's are the last two).
    ExpectFiles(std::vector<std::wstring>(driverFiles_.begin(), driverFiles_.end() - 2), false);
    ExpectFiles(std::vector<std::wstring>(driverFiles_.end() - 2, driverFiles_.end()), true);
    ExpectSuiteMonitors(false);
    EXPECT_TRUE(MonitorExists(foreignMonitor_));
    // The file held by the running spooler went once the spooler had stopped; the path in a
    // file entry names only the file in its folder entry's folder.
    ExpectFiles(Nt6ListedFiles(), false);
    ExpectFiles(UnlistedFiles(), true);
    ExpectFiles(XpListedFiles(), true);

    // Each model's fax driver first; no server, the current environment, unused files go too.
    EXPECT_EQ((std::vector<std::wstring>{laser_, fax_, mfp_}), windows.DriverNames());
    for (const DriverDeletion& deletion : g_driverDeletions) {
        EXPECT_FALSE(deletion.server);
        EXPECT_FALSE(deletion.environment);
        EXPECT_EQ(static_cast<DWORD>(DPD_DELETE_UNUSED_FILES), deletion.flags);
        EXPECT_EQ(0u, deletion.version);
    }
    EXPECT_EQ((std::vector<std::wstring>{tcpMonitor_, languageMonitor_}), g_monitorDeletions);

    EXPECT_EQ(0u, ledger.OpenCount());
    EXPECT_EQ((std::vector<DWORD>{GENERIC_EXECUTE, 0x34}), g_accessAsked);
    // The operation writes nothing itself; the lines are the Windows version reading's.
    std::vector<std::wstring> lines = trace.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(kTraceVersionProbe, lines[0]);
}

// Wine's own driver deletion refuses the flag: the drivers stay, the rest goes.
TEST_F(InstalledSuite, OnWineTheDriversStayAndTheRestIsRemoved)
{
    WaitRecorder waits;
    ASSERT_TRUE(waits.active());

    EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);

    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(kSpooler));
    ExpectSuiteDrivers(true);
    ExpectSuiteMonitors(false);
    EXPECT_TRUE(MonitorExists(foreignMonitor_));
    ExpectFiles(Nt6ListedFiles(), false);
    ExpectFiles(UnlistedFiles(), true);
}

// An uninstall ended while the spooler was stopped leaves it stopped: the next run starts it
// and removes what is left, ending with it running.
TEST_F(InstalledSuite, SpoolerFoundStoppedIsStartedAndTheRemovalGoesOn)
{
    ASSERT_TRUE(PutSpoolerInto(SERVICE_STOPPED));
    ServiceHandleLedger ledger;
    ASSERT_TRUE(ledger.active());
    WindowsSpoolerCalls windows;
    ASSERT_TRUE(windows.active());
    WaitRecorder waits;
    ASSERT_TRUE(waits.active());

    EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);

    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(kSpooler));
    ExpectSuiteDrivers(false);
    ExpectSuiteMonitors(false);
    ExpectFiles(Nt6ListedFiles(), false);
    EXPECT_EQ((std::vector<std::wstring>{laser_, fax_, mfp_}), windows.DriverNames());
    EXPECT_EQ((std::vector<std::wstring>{tcpMonitor_, languageMonitor_}), g_monitorDeletions);
    EXPECT_EQ(0u, ledger.OpenCount());
}

// A spooler found stopped whose start is refused stays stopped, and nothing is deleted.
TEST_F(InstalledSuite, SpoolerFoundStoppedThatCannotBeStartedIsLeftWithNothingDeleted)
{
    ASSERT_TRUE(PutSpoolerInto(SERVICE_STOPPED));
    WindowsSpoolerCalls windows;
    ASSERT_TRUE(windows.active());
    OVERRIDE_IMPORT(start, "advapi32.dll", StartServiceW, &RefusedStart);
    WaitRecorder waits;
    ASSERT_TRUE(waits.active());

    EXPECT_EQ(0, RemovePrintDriversAndMonitors().code);

    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), ServiceState(kSpooler));
    ExpectSuiteUntouched();
    EXPECT_TRUE(g_driverDeletions.empty());
    EXPECT_TRUE(g_monitorDeletions.empty());
    EXPECT_TRUE(waits.Waits().empty());
    PutSpoolerInto(SERVICE_RUNNING);
}

// A start that times out is asked for again: once is made up for, the run goes on and ends
// with the spooler running; a spooler that never starts is left, traced, with nothing deleted.
TEST_F(InstalledSuite, SpoolerFoundStoppedWhoseStartTimesOutIsAskedAgain)
{
    struct Case {
        const char* what;
        int startsTimingOut;
        int result;
        int startCalls;  // the first start with its repeat, then the restart
        bool traced;
    };
    const Case cases[] = {
        // The one that removes nothing first: both run on the one suite laid down.
        {"every start times out", 2, 0, 2, true},
        {"the first start times out", 1, 1, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PutSpoolerInto(SERVICE_STOPPED));
        WindowsSpoolerCalls windows;
        ASSERT_TRUE(windows.active());
        TraceRecorder trace;
        TimingOutStarts starts(c.startsTimingOut);
        ASSERT_TRUE(starts.active());

        EXPECT_EQ(c.result, RemovePrintDriversAndMonitors().code);

        EXPECT_EQ(c.startCalls, starts.Requests());
        EXPECT_EQ(static_cast<DWORD>(c.result == 1 ? SERVICE_RUNNING : SERVICE_STOPPED), ServiceState(kSpooler));
        EXPECT_EQ(c.traced, trace.Contains(L"The print spooler is not running after its start, error 1053"));
        if (c.result == 1) {
            ExpectSuiteDrivers(false);
            ExpectFiles(Nt6ListedFiles(), false);
        } else {
            ExpectSuiteUntouched();
        }
    }
    PutSpoolerInto(SERVICE_RUNNING);
}

// A service call that fails on the way: the drivers and monitors went through the running
// spooler before it was asked to stop; the driver files go only once it was seen stopped, and
// it is started again only when it was seen stopped.
TEST_F(InstalledSuite, RefusedOrLostServiceCallsEndTheOperationWhereTheyHappen)
{
    enum class Fault { RefusedStop, RefusedStart, StatusLostWhileStopping };
    struct Case {
        const char* name;
        Fault fault;
        bool runningAfter;
        bool filesGone;
        int startCalls;
    };
    const Case cases[] = {
        {"refused stop", Fault::RefusedStop, true, false, 0},
        {"refused start", Fault::RefusedStart, false, true, 1},
        {"status lost while stopping", Fault::StatusLostWhileStopping, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PutSpoolerInto(SERVICE_RUNNING));
        for (const std::wstring* driver : {&laser_, &mfp_, &fax_})
            if (!DriverExists(*driver))
                InstallDriver(*driver);
        for (const std::wstring* monitor : {&tcpMonitor_, &languageMonitor_})
            if (!MonitorExists(*monitor))
                InstallMonitor(*monitor);
        ASSERT_NO_FATAL_FAILURE(WriteDriverFiles());
        ServiceHandleLedger ledger;
        ASSERT_TRUE(ledger.active());
        WindowsSpoolerCalls windows;
        ASSERT_TRUE(windows.active());
        g_stopSent = false;
        std::unique_ptr<ImportOverride> control;
        std::unique_ptr<ImportOverride> query;
        if (c.fault == Fault::RefusedStop) {
            control = std::make_unique<ImportOverride>("advapi32.dll", "ControlService",
                                                       reinterpret_cast<const void*>(&RefusedControl));
        } else {
            control = std::make_unique<ImportOverride>("advapi32.dll", "ControlService",
                                                       reinterpret_cast<const void*>(&ControlNotingStop));
            g_realControl = control->original<ControlFunction>();
        }
        ASSERT_TRUE(control->active());
        if (c.fault == Fault::StatusLostWhileStopping) {
            query = std::make_unique<ImportOverride>("advapi32.dll", "QueryServiceStatus",
                                                     reinterpret_cast<const void*>(&QueryLostAfterStop));
            ASSERT_TRUE(query->active());
            g_realQuery = query->original<QueryFunction>();
        }
        g_startCalls = 0;
        OVERRIDE_IMPORT(start, "advapi32.dll", StartServiceW, &RefusedStart);
        WaitRecorder waits;
        ASSERT_TRUE(waits.active());

        EXPECT_EQ(0, RemovePrintDriversAndMonitors().code);

        query.reset();
        control.reset();
        EXPECT_EQ(c.runningAfter, ServiceState(kSpooler) == SERVICE_RUNNING);
        EXPECT_EQ(c.fault != Fault::RefusedStop, g_stopSent);
        ExpectSuiteDrivers(false);
        ExpectSuiteMonitors(false);
        ExpectFiles(Nt6ListedFiles(), !c.filesGone);
        EXPECT_EQ(c.startCalls, g_startCalls);
        ASSERT_GE(waits.Waits().size(), 4u);
        EXPECT_EQ((std::vector<DWORD>{300, 300, 300, 300}),
                  std::vector<DWORD>(waits.Waits().begin(), waits.Waits().begin() + 4));
        // Every wait that follows a stop request ends with the one before the restart.
        EXPECT_EQ(c.fault != Fault::RefusedStop, waits.Waits().back() == 500u);
        EXPECT_EQ(0u, ledger.OpenCount());
    }
}

TEST_F(InstalledSuite, ServiceThatCannotBeReachedEndsTheOperationWithNothingDone)
{
    struct Case {
        const char* name;
        bool refuseManager;
        bool refuseService;
        bool refuseStatus;
    };
    const Case cases[] = {
        {"manager", true, false, false},
        {"service", false, true, false},
        {"first status", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceHandleLedger ledger;
        ASSERT_TRUE(ledger.active());
        g_refuseManager = c.refuseManager;
        g_refuseService = c.refuseService;
        WindowsSpoolerCalls windows;
        ASSERT_TRUE(windows.active());
        ScriptedService service(c.refuseStatus ? std::vector<SERVICE_STATUS>{}
                                               : std::vector<SERVICE_STATUS>{Status(SERVICE_RUNNING, 0)},
                                Status(SERVICE_STOP_PENDING, 0));
        ASSERT_TRUE(service.active());
        WaitRecorder waits;
        ASSERT_TRUE(waits.active());

        EXPECT_EQ(0, RemovePrintDriversAndMonitors().code);

        ExpectSuiteUntouched();
        EXPECT_EQ(0, g_stopRequests);
        EXPECT_EQ(0, g_startRequests);
        EXPECT_TRUE(waits.Waits().empty());
        EXPECT_EQ(0u, ledger.OpenCount());
    }
}

// ---- the service's states and wait hints, played --------------------------------------------

TEST_F(InstalledSuite, SpoolerInAnyOtherStateIsLeftAloneAndNothingIsDeleted)
{
    const DWORD states[] = {SERVICE_START_PENDING, SERVICE_STOP_PENDING, SERVICE_CONTINUE_PENDING,
                            SERVICE_PAUSE_PENDING, SERVICE_PAUSED};
    for (DWORD state : states) {
        SCOPED_TRACE(state);
        WindowsSpoolerCalls windows;
        ASSERT_TRUE(windows.active());
        ScriptedService service({Status(state, 0), Status(state, 0)}, Status(SERVICE_STOP_PENDING, 0));
        ASSERT_TRUE(service.active());
        WaitRecorder waits;
        ASSERT_TRUE(waits.active());

        EXPECT_EQ(0, RemovePrintDriversAndMonitors().code);

        ExpectSuiteUntouched();
        EXPECT_EQ(0, g_stopRequests);
        EXPECT_EQ(0, g_startRequests);
        EXPECT_EQ(std::vector<DWORD>{500}, waits.Waits());
    }
}

// Every fixed wait in its place, and after each status reading the wait hint the service
// reported, as Windows' rule bounds it: a tenth of it, at least 1 s.
TEST_F(InstalledSuite, WaitsFollowTheFixedTimesAndTheServicesHints)
{
    ASSERT_TRUE(LoadSuiteDescription(L"<tcpmonitor></tcpmonitor>"));
    WindowsSpoolerCalls windows;
    ASSERT_TRUE(windows.active());
    ScriptedService service({Status(SERVICE_RUNNING, 0), Status(SERVICE_STOP_PENDING, 40),
                             Status(SERVICE_STOP_PENDING, 0), Status(SERVICE_STOPPED, 0),
                             Status(SERVICE_START_PENDING, 25), Status(SERVICE_RUNNING, 0)},
                            Status(SERVICE_STOP_PENDING, 40));
    ASSERT_TRUE(service.active());
    WaitRecorder waits;
    ASSERT_TRUE(waits.active());

    EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);

    const std::vector<DWORD> expected = {
        300, 300,        // laser model: no fax driver, its own driver
        300, 300,        // multifunction model: fax driver, its own driver
        1000, 1000, 1000,  // stop polling
        100, 100, 100,     // three x64 files
        70,                // their folder entry
        50,                // the 32-bit folder entry, no wait after its file
        500,               // before the restart
        1000, 1000,        // start polling
    };
    EXPECT_EQ(expected, waits.Waits());
    EXPECT_EQ(1, g_stopRequests);
    EXPECT_EQ(1, g_startRequests);
    EXPECT_EQ((std::vector<std::wstring>{laser_, fax_, mfp_}), windows.DriverNames());
    // An empty monitor name is not asked for.
    EXPECT_EQ(std::vector<std::wstring>{languageMonitor_}, g_monitorDeletions);
    ExpectFiles(Nt6ListedFiles(), false);
}

// The same waits, waited for real.
TEST_F(InstalledSuite, FixedWaitsAreWaited)
{
    ScriptedService service({Status(SERVICE_RUNNING, 0), Status(SERVICE_STOPPED, 20), Status(SERVICE_RUNNING, 20)},
                            Status(SERVICE_STOP_PENDING, 0));
    ASSERT_TRUE(service.active());
    const DWORD expectedMs = 4 * 300 + 1000 + 3 * 100 + 70 + 50 + 500 + 1000;

    LARGE_INTEGER frequency, begin, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&begin);
    EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);
    QueryPerformanceCounter(&end);

    double elapsedMs = 1000.0 * static_cast<double>(end.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
    EXPECT_GE(elapsedMs, expectedMs - 20.0);
    ExpectFiles(Nt6ListedFiles(), false);
}

// The wait after a status reading is a tenth of the service's hint, kept between 1 s and 10 s.
TEST_F(InstalledSuite, WaitAfterAStatusReadingKeepsWithinWindowsRuleForWaitHints)
{
    struct Case {
        DWORD hint;
        DWORD wait;
    };
    const Case cases[] = {{0, 1000}, {40, 1000}, {10000, 1000}, {25000, 2500}, {100000, 10000}, {0xFFFFFFFF, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        // The reading after the stop and the one after the start carry the hint.
        ScriptedService service({Status(SERVICE_RUNNING, 0), Status(SERVICE_STOPPED, c.hint),
                                 Status(SERVICE_RUNNING, c.hint)},
                                Status(SERVICE_STOP_PENDING, c.hint));
        ASSERT_TRUE(service.active());
        WaitRecorder waits;
        ASSERT_TRUE(waits.active());
        PlayedClock clock;
        ASSERT_TRUE(clock.active());

        EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);

        std::vector<DWORD> recorded = waits.Waits();
        ASSERT_EQ(12u, recorded.size());
        EXPECT_EQ(c.wait, recorded[4]);
        EXPECT_EQ(c.wait, recorded.back());
    }
}

// A spooler that never leaves a pending state holds the operation no longer than the 10 s that
// each of the stop and the start may take: not stopped in time is handled as a status that can
// no longer be read (no driver file deleted, not started), not started in time leaves it to
// start on its own. Played on the operation's clock, so the waits show where the budget ends.
TEST_F(InstalledSuite, PendingForEverEndsWithTheTimeBudgetOfTheStopAndOfTheStart)
{
    struct Case {
        const char* name;
        std::vector<SERVICE_STATUS> script;  // the last status is answered for ever
        int result;
        int startRequests;
        bool filesGone;
        std::vector<DWORD> waits;
        std::wstring traceLine;
    };
    const Case cases[] = {
        {"stopping for ever",
         {Status(SERVICE_RUNNING, 0), Status(SERVICE_STOP_PENDING, 0xFFFFFFFF)},
         0, 0, false,
         {300, 300, 300, 300, 10000, 500},
         L"The print spooler did not stop within its time budget"},
        {"stopping for ever with short hints",
         {Status(SERVICE_RUNNING, 0), Status(SERVICE_STOP_PENDING, 3000)},
         0, 0, false,
         {300, 300, 300, 300, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 500},
         L"The print spooler did not stop within its time budget"},
        {"stopping for ever, the last wait cut at the end of the budget",
         {Status(SERVICE_RUNNING, 0), Status(SERVICE_STOP_PENDING, 40000)},
         0, 0, false,
         {300, 300, 300, 300, 4000, 4000, 2000, 500},
         L"The print spooler did not stop within its time budget"},
        {"starting for ever",
         {Status(SERVICE_RUNNING, 0), Status(SERVICE_STOPPED, 0), Status(SERVICE_START_PENDING, 0xFFFFFFFF)},
         1, 1, true,
         {300, 300, 300, 300, 1000, 100, 100, 100, 70, 50, 500, 10000},
         L"The print spooler did not start within its time budget"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(WriteDriverFiles());
        ScriptedService service(c.script, Status(SERVICE_STOP_PENDING, 0), true);
        ASSERT_TRUE(service.active());
        WaitRecorder waits;
        ASSERT_TRUE(waits.active());
        PlayedClock clock;
        ASSERT_TRUE(clock.active());
        TraceRecorder trace;

        EXPECT_EQ(c.result, RemovePrintDriversAndMonitors().code);

        EXPECT_EQ(c.waits, waits.Waits());
        EXPECT_EQ(1, g_stopRequests);
        EXPECT_EQ(c.startRequests, g_startRequests);
        ExpectFiles(Nt6ListedFiles(), !c.filesGone);
        EXPECT_GE(trace.Find(c.traceLine), 0);
    }
}

// The same, waited for real: a stop pending for ever with a wait hint of 0xFFFFFFFF, and a
// start pending for ever, each end the operation shortly after the 10 s budget.
TEST_F(InstalledSuite, PendingForEverIsWaitedForNoLongerThanTheBudget)
{
    struct Case {
        const char* name;
        std::vector<SERVICE_STATUS> script;  // the last status is answered for ever
        DWORD expectedMs;
    };
    const Case cases[] = {
        {"stopping for ever", {Status(SERVICE_RUNNING, 0), Status(SERVICE_STOP_PENDING, 0xFFFFFFFF)},
         4 * 300 + 10000 + 500},
        {"starting for ever",
         {Status(SERVICE_RUNNING, 0), Status(SERVICE_STOPPED, 0), Status(SERVICE_START_PENDING, 0xFFFFFFFF)},
         4 * 300 + 1000 + 3 * 100 + 70 + 50 + 500 + 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedService service(c.script, Status(SERVICE_STOP_PENDING, 0xFFFFFFFF), true);
        ASSERT_TRUE(service.active());

        LARGE_INTEGER frequency, begin, end;
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&begin);
        RemovePrintDriversAndMonitors();
        QueryPerformanceCounter(&end);

        double elapsedMs =
            1000.0 * static_cast<double>(end.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
        std::cout << "[ MEASURED ] " << c.name << ": " << elapsedMs << " ms (waits add up to " << c.expectedMs
                  << " ms)" << std::endl;
        EXPECT_GE(elapsedMs, c.expectedMs - 20.0);
        EXPECT_LE(elapsedMs, c.expectedMs + 2000.0);
    }
}

// A file whose path does not fit whole is passed over: the cut path would name another file.
TEST_F(InstalledSuite, DriverFileWhosePathDoesNotFitIsPassedOver)
{
    const std::wstring longFolder = nt6X64_ + L"\\" + std::wstring(200, L'a') + L"\\" + std::wstring(200, L'b') +
                                    L"\\" + std::wstring(200, L'c') + L"\\" + std::wstring(200, L'd');
    ASSERT_TRUE(MakeFolders(longFolder));
    const std::wstring longName = std::wstring(200, L'e') + L".dll";
    const std::wstring fullPath = longFolder + L"\\" + longName;
    ASSERT_GT(fullPath.size(), 1023u);
    // The file that the path cut to 1023 characters names.
    const std::wstring cutPath = fullPath.substr(0, 1023);
    ASSERT_TRUE(WriteTextFile(cutPath, "another file"));
    ASSERT_TRUE(LoadSuiteDescription(L"<tcpmonitor>" + tcpMonitor_ + L"</tcpmonitor>",
                                     L"<x64 ID=\"NT6-LONG\">" + FolderText(longFolder) + L"</x64>",
                                     L"<File Nt6=\"NT6-LONG\">" + longName + L"</File>"));
    ScriptedService service({Status(SERVICE_RUNNING, 0), Status(SERVICE_STOPPED, 0), Status(SERVICE_RUNNING, 0)},
                            Status(SERVICE_STOP_PENDING, 0));
    ASSERT_TRUE(service.active());
    WaitRecorder waits;
    ASSERT_TRUE(waits.active());
    TraceRecorder trace;

    EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);

    EXPECT_TRUE(FileExists(cutPath));
    ExpectFiles(Nt6ListedFiles(), false);
    int line = trace.Find(L"Driver file path too long, file passed over:");
    ASSERT_GE(line, 0);
    EXPECT_EQ(cutPath, trace.Lines().at(line + 1));
}

// A folder that climbs out of the driver directory, or a file name with folders of its own,
// would name another vendor's file: such entries are passed over, the rest deleted.
TEST_F(InstalledSuite, DriverFileThatLeavesItsFolderIsPassedOver)
{
    const std::wstring neighbour = x64Directory_ + L"\\3\\ContosoKeep";
    ASSERT_TRUE(MakeFolders(neighbour));
    ASSERT_TRUE(WriteTextFile(neighbour + L"\\contoso.dll", "another vendor's"));
    const std::wstring climbing = FolderText(nt6X64_) + L"\\..\\3\\ContosoKeep";
    ASSERT_TRUE(LoadSuiteDescription(L"<tcpmonitor>" + tcpMonitor_ + L"</tcpmonitor>",
                                     L"<x64 ID=\"NT6-UP\">" + climbing + L"</x64>"
                                     L"<x64 ID=\"NT6-DRIVE\">" + neighbour + L"</x64>",
                                     L"<File Nt6=\"NT6-UP\" Xp=\"NT6-DRIVE\">contoso.dll</File>"
                                     L"<File Nt6=\"NT6-X64\">x64\\../../3/ContosoKeep/contoso.dll</File>"));
    ScriptedService service({Status(SERVICE_RUNNING, 0), Status(SERVICE_STOPPED, 0), Status(SERVICE_RUNNING, 0)},
                            Status(SERVICE_STOP_PENDING, 0));
    ASSERT_TRUE(service.active());
    WaitRecorder waits;
    ASSERT_TRUE(waits.active());
    TraceRecorder trace;

    EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);

    EXPECT_TRUE(FileExists(neighbour + L"\\contoso.dll"));
    ExpectFiles(Nt6ListedFiles(), false);
    const std::vector<std::wstring>& lines = trace.Lines();
    EXPECT_EQ(3, std::count(lines.begin(), lines.end(),
                            std::wstring(L"Driver file passed over, its folder or name leaves the driver folder:")));
    RemoveTree(neighbour);
}

// ---- the Windows family picks the lists ------------------------------------------------------

TEST_F(InstalledSuite, WindowsFamilyPicksTheFileLists)
{
    const PlayedVersion versions[] = {
        {"Windows XP", 5, 1, VER_NT_WORKSTATION, false},
        {"Windows XP x64", 5, 2, VER_NT_WORKSTATION, false},
        {"Windows Server 2003", 5, 2, VER_NT_SERVER, false},
        {"Windows Server 2008 R2", 6, 1, VER_NT_SERVER, false},
        {"Windows 10", 10, 0, VER_NT_WORKSTATION, false},
        {"version unreadable", 0, 0, 0, true},
    };
    for (const PlayedVersion& version : versions) {
        SCOPED_TRACE(version.name);
        bool xp = version.major == 5;
        ASSERT_NO_FATAL_FAILURE(WriteDriverFiles());
        g_version = version;
        OVERRIDE_IMPORT(versionReading, "kernel32.dll", GetVersionExW, &PlayedGetVersionEx);
        ScriptedService service({Status(SERVICE_RUNNING, 0), Status(SERVICE_STOPPED, 0), Status(SERVICE_RUNNING, 0)},
                                Status(SERVICE_STOP_PENDING, 0));
        ASSERT_TRUE(service.active());
        WaitRecorder waits;
        ASSERT_TRUE(waits.active());

        EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);

        ExpectFiles(XpListedFiles(), !xp);
        ExpectFiles(Nt6ListedFiles(), xp);
        ExpectFiles(UnlistedFiles(), true);
    }
}

// Without the system drive the folder entries would name folders of whatever drive is
// current: no file is deleted, the rest goes on.
TEST_F(InstalledSuite, UnknownSystemDriveDeletesNoFile)
{
    WindowsSpoolerCalls windows;
    ASSERT_TRUE(windows.active());
    OVERRIDE_IMPORT(windowsFolder, "kernel32.dll", GetWindowsDirectoryW, &FailedWindowsDirectory);
    WaitRecorder waits;
    ASSERT_TRUE(waits.active());

    EXPECT_EQ(1, RemovePrintDriversAndMonitors().code);

    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(kSpooler));
    ExpectSuiteDrivers(false);
    ExpectSuiteMonitors(false);
    ExpectFiles(Nt6ListedFiles(), true);
}

}  // namespace
