// The uninstall sequence on real state of the prefix: a small suite (folders, a driver-folder
// entry, a desktop shortcut, devices, registry keys) is laid down under names unique to this
// process, the worker runs on a thread of its own and posts its reports to a message-only
// window, and what is left afterwards is looked at. Overrides take the fixed waits out of the
// wall time (each requested wait is recorded in order with the reports and trace lines), play
// other Windows versions and a service stop that never ends, and record the deletions of
// queues, drivers and TWAIN files on their way through, so that the order of the steps shows.
#include "sequence/uninstall_sequence.h"
#include "demo_suite.h"
#include "setup_writer.h"
#include "test_devices.h"
#include "test_queues.h"

#include "app/environment_probe.h"
#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "base/processes.h"  // the token privileges
#include "cleanup/files_folders.h"
#include "import_override.h"
#include "played_windows.h"
#include "platform/mfc/afx_core.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "trace_recorder.h"
#include "ui/wizard_state.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <initguid.h>  // the device class GUIDs are defined in this file
#include <devguid.h>
#include <shlobj.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

const wchar_t kPausedLine[] = L"pause stisvc sucess";
const wchar_t kPrintFilesStartLine[] = L"delete PRT files start!";
const wchar_t kPrintFilesOverLine[] = L"delete PRT files over!";
const wchar_t kModelLine[] = L"--- my Uninstall model :";
const wchar_t kPathTooLongLine[] = L"Skipped, the path would not fit:";
const wchar_t kFaxPackageLine[] = L"Is inf file in TempDirectory path";  // written only by the driver-package step
const wchar_t kRefusedPathLine[] = L"Not deleted, the path is outside the suite's folders:";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kScanToolName[] = L"vellix scan tool";  // string 243 of this executable

constexpr long long kReinstall = 0x20;  // CONFIGFLAG_REINSTALL
constexpr DWORD kWorkerTimeoutMs = 300000;

// The progress message and its two codes as the page expects them, written out here rather
// than taken from the program's header: a changed constant there must show in these tests.
constexpr UINT kProgressMessage = WM_USER + 1095;
constexpr WPARAM kPositionCode = 289;
constexpr WPARAM kFinishedCode = 530;

// ---- what the worker does, in the order it does it -----------------------------------------
// "report N", "finished", "sleep N" and "trace <text>", recorded on the worker thread only.
std::mutex g_eventLock;
std::vector<std::wstring> g_events;
DWORD g_workerThread = 0;

void RecordEvent(const std::wstring& event)
{
    if (GetCurrentThreadId() != g_workerThread)
        return;
    std::lock_guard<std::mutex> hold(g_eventLock);
    g_events.push_back(event);
}

std::vector<std::wstring> Events()
{
    std::lock_guard<std::mutex> hold(g_eventLock);
    return g_events;
}

using SleepFunction = void(WINAPI*)(DWORD);
using PostMessageFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using DebugStringFunction = void(WINAPI*)(LPCWSTR);
SleepFunction g_sleep = nullptr;
PostMessageFunction g_postMessage = nullptr;
DebugStringFunction g_debugString = nullptr;

// The waits the worker asked for, in milliseconds: its own clock where a test plays one.
DWORD g_sleptMs = 0;

// The worker's waits are recorded and shortened to a millisecond (loops that poll a service
// still give it time); other threads wait as asked.
void WINAPI RecordSleep(DWORD milliseconds)
{
    if (GetCurrentThreadId() != g_workerThread) {
        g_sleep(milliseconds);
        return;
    }
    RecordEvent(L"sleep " + std::to_wstring(milliseconds));
    g_sleptMs += milliseconds;
    g_sleep(milliseconds == 0 ? 0 : 1);
}

BOOL WINAPI RecordPostMessage(HWND window, UINT message, WPARAM code, LPARAM value)
{
    if (message == kProgressMessage) {
        if (code == kPositionCode)
            RecordEvent(L"report " + std::to_wstring(value));
        else if (code == kFinishedCode)
            RecordEvent(value == 0 ? L"finished" : L"finished with a value");
        else
            RecordEvent(L"other report " + std::to_wstring(code));
    }
    return g_postMessage(window, message, code, value);
}

void WINAPI RecordDebugString(LPCWSTR text)
{
    RecordEvent(std::wstring(L"trace ") + (text ? text : L""));
    g_debugString(text);  // on to the trace recorder
}


// The events of one kind ("sleep ", "report ", "trace ") after the first event `from` and
// before the first event `to` that follows it; the kind is cut off.
std::vector<std::wstring> Between(const std::vector<std::wstring>& events, const std::wstring& from,
                                  const std::wstring& to, const std::wstring& kind)
{
    std::vector<std::wstring> found;
    auto start = std::find(events.begin(), events.end(), from);
    if (start == events.end())
        return {L"(no " + from + L")"};
    auto end = std::find(start + 1, events.end(), to);
    if (end == events.end())
        return {L"(no " + to + L" after " + from + L")"};
    for (auto it = start + 1; it != end; ++it) {
        if (it->compare(0, kind.size(), kind) == 0)
            found.push_back(it->substr(kind.size()));
    }
    return found;
}

std::vector<std::wstring> Without(const std::vector<std::wstring>& events, const std::wstring& kind)
{
    std::vector<std::wstring> kept;
    for (const std::wstring& event : events) {
        if (event.compare(0, kind.size(), kind) != 0)
            kept.push_back(event);
    }
    return kept;
}

int IndexOf(const std::vector<std::wstring>& lines, const std::wstring& line, int from = 0)
{
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i) {
        if (lines[i] == line)
            return static_cast<int>(i);
    }
    return -1;
}

// ---- the one system metric that tells Server 2003 R2 from Server 2003 ----------------------
using SystemMetricsFunction = int(WINAPI*)(int);
SystemMetricsFunction g_getSystemMetrics = nullptr;
int g_serverR2 = 0;

int WINAPI PlayedSystemMetrics(int index)
{
    return index == SM_SERVERR2 ? g_serverR2 : g_getSystemMetrics(index);
}

// ---- places of the prefix -----------------------------------------------------------------
std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring DriverDirectory()
{
    wchar_t path[MAX_PATH] = {};
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(path), sizeof(path), &needed);
    return path;
}

// Stops the still-image service before a run (real waits: this is the test thread).
bool StopServiceNow(const wchar_t* name)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_STOP | SERVICE_QUERY_STATUS) : nullptr;
    SERVICE_STATUS status = {};
    if (service)
        ControlService(service, SERVICE_CONTROL_STOP, &status);
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    for (int i = 0; i < 100 && ServiceState(name) != SERVICE_STOPPED; ++i)
        Sleep(50);
    return ServiceState(name) == SERVICE_STOPPED;
}

bool StopImagingServiceNow() { return StopServiceNow(L"stisvc"); }

bool StartServiceNow(const wchar_t* name)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_START | SERVICE_QUERY_STATUS) : nullptr;
    if (service)
        StartServiceW(service, 0, nullptr);
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    for (int i = 0; i < 100 && ServiceState(name) != SERVICE_RUNNING; ++i)
        Sleep(50);
    return ServiceState(name) == SERVICE_RUNNING;
}

bool StartImagingServiceNow() { return StartServiceNow(L"stisvc"); }

// ---- what the steps do, recorded as events of the worker on their way through -------------
// "call delete queue <name>", "call delete driver <name>", and for a TWAIN file below
// g_twainFolder "call delete TWAIN file, stisvc <state when asked>".
using DeletePrinterFunction = BOOL(WINAPI*)(HANDLE);
using DeleteDriverFunction = BOOL(WINAPI*)(LPWSTR, LPWSTR, LPWSTR, DWORD, DWORD);
using DeleteFileFunction = BOOL(WINAPI*)(LPCWSTR);
DeletePrinterFunction g_deletePrinter = nullptr;
DeleteDriverFunction g_deleteDriver = nullptr;
DeleteFileFunction g_deleteFile = nullptr;
std::wstring g_twainFolder;

BOOL WINAPI RecordDeletePrinter(HANDLE printer)
{
    std::wstring name = L"(unreadable)";
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed >= sizeof(PRINTER_INFO_2W) && GetPrinterW(printer, 2, info.data(), needed, &needed))
        name = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pPrinterName;
    RecordEvent(L"call delete queue " + name);
    return g_deletePrinter(printer);
}

BOOL WINAPI RecordDeleteDriver(LPWSTR server, LPWSTR environment, LPWSTR driver, DWORD flags, DWORD version)
{
    RecordEvent(std::wstring(L"call delete driver ") + (driver ? driver : L""));
    return g_deleteDriver(server, environment, driver, flags, version);
}

BOOL WINAPI RecordDeleteFile(LPCWSTR path)
{
    if (path && !g_twainFolder.empty() && _wcsnicmp(path, g_twainFolder.c_str(), g_twainFolder.size()) == 0) {
        const DWORD state = ServiceState(L"stisvc");
        RecordEvent(std::wstring(L"call delete TWAIN file, stisvc ") +
                    (state == SERVICE_STOPPED ? L"stopped" : state == SERVICE_RUNNING ? L"running" : L"in between"));
    }
    return g_deleteFile(path);
}

// ---- a stop that never ends, timed on the worker's own clock ----------------------------------
// The worker's tick count moves only by the waits it asks for, so a time budget shows as a
// number of waits. Every status the worker reads says "stop pending" with a wait hint of 97 ms.
using TickCountFunction = DWORD(WINAPI*)();
using QueryStatusFunction = BOOL(WINAPI*)(SC_HANDLE, SC_STATUS_TYPE, LPBYTE, DWORD, LPDWORD);
TickCountFunction g_tickCount = nullptr;
QueryStatusFunction g_queryStatus = nullptr;
DWORD g_clockStart = 0;
constexpr DWORD kPlayedStopHintMs = 97;

DWORD WINAPI WorkerClock()
{
    if (GetCurrentThreadId() != g_workerThread)
        return g_tickCount();
    return g_clockStart + g_sleptMs;
}

BOOL WINAPI StopPendingForEver(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    if (GetCurrentThreadId() != g_workerThread || level != SC_STATUS_PROCESS_INFO ||
        size < sizeof(SERVICE_STATUS_PROCESS))
        return g_queryStatus(service, level, buffer, size, needed);
    SERVICE_STATUS_PROCESS played = {};
    played.dwServiceType = SERVICE_WIN32_SHARE_PROCESS;
    played.dwCurrentState = SERVICE_STOP_PENDING;
    played.dwWaitHint = kPlayedStopHintMs;
    std::memcpy(buffer, &played, sizeof(played));
    *needed = sizeof(played);
    return TRUE;
}

SuiteModel Model(const std::wstring& name)
{
    SuiteModel model = {};
    CopyText(model.type, L"Printer");
    CopyText(model.name, name.c_str());
    return model;
}

std::string Element(const char* name, const std::wstring& text)
{
    return std::string("<") + name + ">" + XmlEscaped(text) + "</" + name + ">";
}

std::string ElementWithId(const char* name, const std::wstring& id, const std::wstring& text)
{
    return std::string("<") + name + " ID=\"" + XmlEscaped(id) + "\">" + XmlEscaped(text) + "</" + name + ">";
}

// ---- the fixture ----------------------------------------------------------------------------
class UninstallSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sleep_.active() && post_.active() && debugString_.active() && windows_.active())
            << "Sleep, PostMessageW, OutputDebugStringW or GetVersionExW is not imported";
        g_sleep = sleep_.original<SleepFunction>();
        g_postMessage = post_.original<PostMessageFunction>();
        g_debugString = debugString_.original<DebugStringFunction>();
        {
            std::lock_guard<std::mutex> hold(g_eventLock);
            g_events.clear();
        }
        // With the time too: a run that was killed may have left names of a reused process ID.
        suffix_ = UniqueName(L"") + L"t" + std::to_wstring(GetTickCount64() % 1000000);
        CopyText(savedScannerFlag_, ScannerFlag);
        AfxSetResourceHandle(GetModuleHandleW(nullptr));  // string 243 comes from this executable
        window_ = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
    }

    void TearDown() override
    {
        if (window_)
            DestroyWindow(window_);
        for (const std::wstring& id : devices_)
            RemoveTestDevice(id);
        for (const std::wstring& path : files_)
            DeleteFileW(path.c_str());
        for (const std::wstring& path : folders_)
            RemoveTree(path);
        for (const auto& key : keys_)
            DeleteKeyTree(key.first, key.second);
        HKEY run = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_SET_VALUE, &run) == ERROR_SUCCESS) {
            for (const std::wstring& name : autostartValues_)
                RegDeleteValueW(run, name.c_str());
            RegCloseKey(run);
        }
        UnloadSetupDescription();
        CopyText(ScannerFlag, savedScannerFlag_);
    }

    std::wstring Unique(const std::wstring& stem) const { return stem + suffix_; }

    // Runs UninstallWorker on a thread of its own, as the progress page does, and collects
    // what the window receives until the thread has ended.
    void RunWorker(RunRequest& request, const SuiteModelList& models)
    {
        WorkerContext context;
        context.reportTarget = window_;
        context.request = &request;
        context.models = &models;
        context.outcomes = &outcomes_;
        outcomes_.clear();
        received_.clear();
        DWORD threadId = 0;
        HANDLE thread = CreateThread(nullptr, 0, &UninstallWorker, &context, CREATE_SUSPENDED, &threadId);
        ASSERT_NE(nullptr, thread);
        g_workerThread = threadId;
        ResumeThread(thread);
        DWORD waited = 0;
        for (;;) {
            DWORD started = GetTickCount();
            DWORD result = MsgWaitForMultipleObjects(1, &thread, FALSE, kWorkerTimeoutMs, QS_ALLPOSTMESSAGE);
            CollectReports();
            if (result == WAIT_OBJECT_0)
                break;
            waited += GetTickCount() - started;
            if (result != WAIT_OBJECT_0 + 1 || waited > kWorkerTimeoutMs) {
                ADD_FAILURE() << "the worker did not end within " << kWorkerTimeoutMs << " ms";
                WaitForSingleObject(thread, INFINITE);  // the context lives on this stack
                break;
            }
        }
        CollectReports();
        DWORD exitCode = 1;
        GetExitCodeThread(thread, &exitCode);
        EXPECT_EQ(0u, exitCode);
        CloseHandle(thread);
        g_workerThread = 0;
    }

    void CollectReports()
    {
        MSG message = {};
        while (PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) {
            if (message.message != kProgressMessage)
                continue;
            if (message.wParam == kPositionCode)
                received_.push_back(L"report " + std::to_wstring(message.lParam));
            else if (message.wParam == kFinishedCode && message.lParam == 0)
                received_.push_back(L"finished");
            else
                received_.push_back(L"other report");
        }
    }

    // Runs only the main step list on this thread (no window needed: nothing is collected).
    void RunSteps(const SuiteModelList& models)
    {
        RunRequest request;
        WorkerContext context;
        context.reportTarget = window_;
        context.request = &request;
        context.models = &models;
        g_workerThread = GetCurrentThreadId();
        EXPECT_EQ(0, RunRemovalSteps(context));
        g_workerThread = 0;
        CollectReports();
    }

    void MakeDevice(const std::wstring& id)
    {
        RemoveTestDevice(id);
        devices_.push_back(id);
        ASSERT_EQ("", RegisterTestDevice(id, GUID_DEVCLASS_PRINTER, 0));
        ASSERT_EQ(0, ConfigFlags(id));
    }

    void MakeFile(const std::wstring& path)
    {
        files_.push_back(path);
        ASSERT_TRUE(WriteTextFile(path, "laid down by the uninstall sequence tests")) << Narrow(path);
    }

    // A folder below `base` with a file in a subfolder; the tree is removed by the fixture.
    void MakeFolderWithFile(const std::wstring& base, const std::wstring& pieces, const std::wstring& topPiece)
    {
        folders_.push_back(base + topPiece);
        ASSERT_TRUE(MakeFolders(base + pieces)) << Narrow(base + pieces);
        ASSERT_TRUE(WriteTextFile(base + pieces + L"\\data.txt", "suite data")) << Narrow(base + pieces);
    }

    void MakeKey(HKEY root, const std::wstring& path, const std::wstring& removeAt)
    {
        keys_.push_back({root, removeAt});
        ASSERT_TRUE(CreateKeyWithValue(root, path)) << Narrow(path);
    }

    ImportOverride sleep_{"kernel32.dll", "Sleep", reinterpret_cast<const void*>(&RecordSleep)};
    ImportOverride post_{"user32.dll", "PostMessageW", reinterpret_cast<const void*>(&RecordPostMessage)};
    TraceRecorder trace_;  // before the override that records trace lines as events and passes them on
    ImportOverride debugString_{"kernel32.dll", "OutputDebugStringW", reinterpret_cast<const void*>(&RecordDebugString)};
    PlayWindowsVersion windows_;

    HWND window_ = nullptr;
    std::vector<std::wstring> received_;
    StepOutcomeList outcomes_;

    // The outcome the run kept for the step of that name; null when it kept none.
    const Outcome* OutcomeOf(const std::wstring& step) const
    {
        for (const StepOutcome& kept : outcomes_) {
            if (step == kept.step)
                return &kept.outcome;
        }
        return nullptr;
    }
    std::wstring suffix_;
    wchar_t savedScannerFlag_[256] = {};
    std::vector<std::wstring> devices_;
    std::vector<std::wstring> files_;
    std::vector<std::wstring> folders_;
    std::vector<std::pair<HKEY, std::wstring>> keys_;
    std::vector<std::wstring> autostartValues_;  // below the Run key
};

const std::vector<std::wstring> kFullReports = {L"report 5",  L"report 20", L"report 30", L"report 40", L"report 50",
                                                L"report 60", L"report 75", L"report 80", L"report 100", L"finished"};

// ---- a small suite --------------------------------------------------------------------------
// Suite folder "\VxSeq<id>\Data" below application data, Windows and Program Files; a folder
// in the printer-driver directory; a desktop shortcut of the scan tool; a flagged device; the
// model's USB printing devices; the suite's key in the 32-bit view and under the current user;
// the monitor's autostart value; two programs to end. ScannerFlag is the given text.
struct LaidDownSuite {
    std::wstring top;         // "\VxSeq<id>"
    std::wstring pieces;      // "\VxSeq<id>\Data"
    std::wstring model;       // "Vellix Q<id> Series"
    std::wstring modelDevice;
    std::wstring faxDevice;
    std::wstring flaggedDevice;
    std::wstring storeEntry;  // below the printer-driver directory
    std::wstring shortcut;
    std::wstring wow64Key;    // SOFTWARE\Wow6432Node\VxSeq<id>\Data
    std::wstring userKey;     // Software\VxSeq<id> under the current user
    std::wstring autostartValue;
};

class SequenceOnSuite : public UninstallSequence {
protected:
    // moreXml: further elements of the setup description.
    void LayDown(const std::wstring& scannerFlag, const std::string& moreXml = "")
    {
        suite_.top = L"\\" + Unique(L"VxSeq");
        suite_.pieces = suite_.top + L"\\Data";
        suite_.model = L"Vellix " + Unique(L"Q") + L" Series";
        suite_.modelDevice = L"USBPRINT\\Vellix" + Unique(L"Q") + L"_series\\1";
        suite_.faxDevice = L"USBPRINT\\Vellix" + Unique(L"Q") + L"_series_Fax\\1";
        suite_.flaggedDevice = L"USBPRINT\\" + Unique(L"VXSEQFLAG") + L"\\1";
        suite_.storeEntry = L"\\" + Unique(L"VxSeqStore");
        suite_.shortcut = ShellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\" + kScanToolName + L" " + suite_.model + L".lnk";
        suite_.wow64Key = L"SOFTWARE\\Wow6432Node" + suite_.pieces;
        suite_.userKey = L"Software" + suite_.top;
        suite_.autostartValue = Unique(L"VxSeqMonitor");

        std::string xml;
        xml += "<PRODUCT>" + Element("Title", L"Sequence test suite") + Element("ScannerFlag", scannerFlag) + "</PRODUCT>";
        xml += "<MODEL>" + std::string("<Model_Info type=\"Printer\">") + XmlEscaped(suite_.model) + "</Model_Info></MODEL>";
        xml += "<CreateFolder><Folder>" + Element("Dir", suite_.top) + Element("Dir", L"\\Data") + "</Folder>" +
               Element("monitorkey", suite_.autostartValue) + "</CreateFolder>";
        xml += "<STOPPROCESS>" + Element("files", Unique(L"vxseq_a") + L".exe") + Element("files", Unique(L"vxseq_b") + L".exe") +
               "</STOPPROCESS>";
        xml += "<INF>" + ElementWithId("Infinpackage", L"FAX", Unique(L"vxseqfax") + L".inf") + "</INF>";
        xml += "<STOREXP>" + ElementWithId("Store_Info", L"1", suite_.storeEntry) + "</STOREXP>";
        xml += "<DEVICEFLAG>" + ElementWithId("Flag", suite_.model, L"USBPRINT\\" + Unique(L"VXSEQFLAG")) + "</DEVICEFLAG>";
        xml += moreXml;
        ASSERT_TRUE(LoadSetupDescriptionWith(xml));
        ReadSuiteValues();
        ASSERT_EQ(scannerFlag, std::wstring(ScannerFlag));
        models_ = {Model(suite_.model)};

        MakeFolderWithFile(ShellFolder(CSIDL_APPDATA), suite_.pieces, suite_.top);
        MakeFolderWithFile(WindowsFolder(), suite_.pieces, suite_.top);
        MakeFolderWithFile(ShellFolder(CSIDL_PROGRAM_FILES), suite_.pieces, suite_.top);
        MakeFolderWithFile(DriverDirectory(), suite_.storeEntry, suite_.storeEntry);
        MakeFile(suite_.shortcut);
        MakeDevice(suite_.modelDevice);
        MakeDevice(suite_.faxDevice);
        MakeDevice(suite_.flaggedDevice);
        MakeKey(HKEY_LOCAL_MACHINE, suite_.wow64Key, L"SOFTWARE\\Wow6432Node" + suite_.top);
        MakeKey(HKEY_CURRENT_USER, suite_.userKey, suite_.userKey);
        autostartValues_.push_back(suite_.autostartValue);
        ASSERT_TRUE(CreateKeyWithValue(HKEY_LOCAL_MACHINE, kRunKey,
                                       suite_.autostartValue.c_str(), L"monitor.exe"));
    }

    bool FolderGone(const std::wstring& base) const { return !FolderExists(base + suite_.top); }

    LaidDownSuite suite_;
    SuiteModelList models_;
};

// ---- the full uninstall -----------------------------------------------------------------------
TEST_F(SequenceOnSuite, FullUninstallRemovesTheSuiteReportingInOrderWithItsWaits)
{
    ASSERT_TRUE(NewdevIsStandin()) << "newdev.dll is Wine's own: run the tests through tools/run-tests.sh";
    LayDown(L"1");
    ASSERT_TRUE(StopImagingServiceNow());
    // A stopped spooler would be started before the queues, with waits of its own (below).
    ASSERT_TRUE(StartServiceNow(L"Spooler"));
    RunRequest request;  // full uninstall

    RunWorker(request, models_);

    EXPECT_EQ(kFullReports, received_);
    const std::vector<std::wstring> events = Events();
    EXPECT_EQ(kFullReports, Without(Without(events, L"sleep "), L"trace ")) << "reports in the order posted";

    // The fixed waits, as asked for: after each ended program; after the printer OEM INF step,
    // after each desktop shortcut and after stopping the imaging service; twice 2000 ms at the
    // end and 200 ms before the finished report.
    EXPECT_EQ((std::vector<std::wstring>{L"50", L"50"}), Between(events, L"report 5", L"report 20", L"sleep "));
    EXPECT_EQ(std::vector<std::wstring>{}, Between(events, L"report 20", L"report 30", L"sleep "));
    std::vector<std::wstring> scannerWaits = Between(events, L"report 30", L"report 40", L"sleep ");
    ASSERT_GE(scannerWaits.size(), 3u);
    EXPECT_EQ(L"200", scannerWaits[0]);
    EXPECT_EQ(L"10", scannerWaits[1]);
    EXPECT_EQ(L"1000", scannerWaits.back());
    auto paused = std::find(events.begin(), events.end(), std::wstring(L"trace ") + kPausedLine);
    ASSERT_NE(events.end(), paused);
    EXPECT_EQ(L"sleep 1000", *(paused + 1)) << "the pause follows the stop";
    EXPECT_EQ(std::vector<std::wstring>{}, Between(events, L"report 60", L"report 75", L"sleep "));
    // From the per-model registry pass on (its own waits come first).
    auto registryPass = std::find(events.begin(), events.end(), L"report 80");
    ASSERT_NE(events.end(), registryPass);
    std::vector<std::wstring> tail = Without(std::vector<std::wstring>(registryPass, events.end()), L"trace ");
    auto firstLongWait = std::find(tail.begin(), tail.end(), L"sleep 2000");
    ASSERT_NE(tail.end(), firstLongWait);
    EXPECT_EQ((std::vector<std::wstring>{L"sleep 2000", L"sleep 2000", L"report 100", L"sleep 200", L"finished"}),
              std::vector<std::wstring>(firstLongWait, tail.end()));

    // The sequence's own trace lines, in order.
    const std::vector<std::wstring> lines = trace_.Lines();
    int pausedLine = IndexOf(lines, kPausedLine);
    int startLine = IndexOf(lines, kPrintFilesStartLine);
    int overLine = IndexOf(lines, kPrintFilesOverLine);
    int modelLine = IndexOf(lines, kModelLine);
    EXPECT_GE(pausedLine, 0);
    EXPECT_GT(startLine, pausedLine);
    EXPECT_GT(overLine, startLine);
    EXPECT_GT(modelLine, overLine);
    ASSERT_GE(modelLine, 0);
    ASSERT_LT(static_cast<size_t>(modelLine) + 1, lines.size());
    EXPECT_EQ(L"USBPRINT\\Vellix" + Unique(L"Q") + L"_series", lines[modelLine + 1]);

    // What the steps removed.
    EXPECT_TRUE(FolderGone(ShellFolder(CSIDL_APPDATA)));
    EXPECT_TRUE(FolderGone(WindowsFolder()));
    EXPECT_TRUE(FolderGone(ShellFolder(CSIDL_PROGRAM_FILES)));
    EXPECT_FALSE(FolderExists(DriverDirectory() + suite_.storeEntry));
    EXPECT_FALSE(FileExists(suite_.shortcut));
    EXPECT_FALSE(DeviceExists(suite_.flaggedDevice)) << "removed as a flagged device of a suite with a scanner";
    EXPECT_EQ(kReinstall, ConfigFlags(suite_.modelDevice));
    EXPECT_EQ(kReinstall, ConfigFlags(suite_.faxDevice));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, suite_.wow64Key));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, suite_.userKey));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, suite_.autostartValue.c_str()));
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(L"stisvc")) << "stopped, then started again";
}

// The order of the steps as seen in what each one asks of the platform: the suite's queue goes
// before any driver is deleted (Windows keeps a driver that a queue still uses, Wine does not),
// the TWAIN file while the imaging service is stopped (it holds its data sources), and reports
// 20 and 80 fall between the steps they separate.
TEST_F(SequenceOnSuite, StepsActInTheirOrderWithTheReportsBetweenThem)
{
    ASSERT_TRUE(NewdevIsStandin()) << "newdev.dll is Wine's own: run the tests through tools/run-tests.sh";
    const std::wstring drive = WindowsFolder().substr(0, 2);
    const std::wstring twainDestination = L"\\" + Unique(L"VxSeqTwain") + L"\\";
    g_twainFolder = drive + twainDestination;
    folders_.push_back(g_twainFolder);
    ASSERT_TRUE(MakeFolders(g_twainFolder));
    ASSERT_TRUE(WriteTextFile(g_twainFolder + L"vxseq.ds", "TWAIN data source"));
    LayDown(L"1", "<TwainFile>" + Element("DstName", twainDestination) + Element("sourcefile", L"Twain\\vxseq.ds") +
                      "</TwainFile>");

    const std::wstring queue = Unique(L"VxSeqQueue");
    struct QueueGuard {
        std::wstring queue, driver;
        ~QueueGuard()
        {
            DeleteTestQueue(queue);
            DeletePrinterDriverExW(nullptr, nullptr, &driver[0], 0, 0);
        }
    } guard{queue, suite_.model};
    ScratchFolder driverFiles(L"seqdrv");
    const std::wstring files[3] = {driverFiles / L"vxdrv.dll", driverFiles / L"vxdata.gpd", driverFiles / L"vxui.dll"};
    for (const std::wstring& file : files)
        ASSERT_TRUE(WriteTextFile(file, "driver file of the sequence tests"));
    ASSERT_EQ("", AddTestPrinterDriver(suite_.model, files));
    ASSERT_EQ("", AddTestQueue(queue, suite_.model, L"USB001"));
    ASSERT_TRUE(StartImagingServiceNow()) << "the stop must really happen for the TWAIN file to see it";

    OVERRIDE_IMPORT(deletePrinter, "winspool.drv", DeletePrinter, &RecordDeletePrinter);
    OVERRIDE_IMPORT(deleteDriver, "winspool.drv", DeletePrinterDriverExW, &RecordDeleteDriver);
    OVERRIDE_IMPORT(deleteFile, "kernel32.dll", DeleteFileW, &RecordDeleteFile);
    g_deletePrinter = deletePrinter.original<DeletePrinterFunction>();
    g_deleteDriver = deleteDriver.original<DeleteDriverFunction>();
    g_deleteFile = deleteFile.original<DeleteFileFunction>();
    RunRequest request;

    RunWorker(request, models_);
    g_twainFolder.clear();

    // Reports and calls, with the first line of the driver-package step and the registry pass's
    // 3000 ms wait after re-detection.
    const std::wstring packageLine = std::wstring(L"trace ") + kFaxPackageLine;
    std::vector<std::wstring> seen;
    for (const std::wstring& event : Events()) {
        bool firstPackageLine = event == packageLine && std::find(seen.begin(), seen.end(), event) == seen.end();
        if (event.compare(0, 7, L"report ") == 0 || event.compare(0, 5, L"call ") == 0 || event == L"finished" ||
            firstPackageLine || event == L"sleep 3000")
            seen.push_back(event);
    }
    const std::vector<std::wstring> expected = {
        L"report 5",
        packageLine,
        L"report 20",
        L"call delete queue " + queue,
        L"call delete driver " + suite_.model,
        L"report 30",
        L"call delete TWAIN file, stisvc stopped",
        L"report 40",
        L"call delete driver " + suite_.model,  // the drivers-and-monitors step
        L"report 50",
        L"report 60",
        L"report 75",
        L"report 80",
        L"sleep 3000",
        L"report 100",
        L"finished",
    };
    EXPECT_EQ(expected, seen);
    EXPECT_FALSE(QueueExists(queue));
    EXPECT_FALSE(FileExists(drive + twainDestination + L"vxseq.ds"));

    // What the steps said they did, as the run kept it.
    const Outcome* queues = OutcomeOf(L"printer queues");
    ASSERT_NE(nullptr, queues);
    EXPECT_EQ(OutcomeKind::kRemoved, queues->kind);
    EXPECT_EQ(1u, queues->removed);
    const Outcome* drivers = OutcomeOf(L"printer drivers, port monitors and driver files");
    ASSERT_NE(nullptr, drivers);
    // Wine's spooler refuses the deletion flag for every driver (87): the step names the driver.
    EXPECT_EQ(OutcomeKind::kNotRemoved, drivers->kind);
    EXPECT_EQ(suite_.model, std::wstring(drivers->what));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), drivers->error);
    EXPECT_EQ(1, drivers->code) << "the driver files' pass ran";
    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), ServiceState(L"stisvc")) << "started again";
}

TEST_F(SequenceOnSuite, ScannerStepsRunOnlyForAScannerFlagOfExactlyOne)
{
    struct Case {
        const wchar_t* flag;
        bool scanner;
    };
    const Case cases[] = {{L"1", true}, {L"1 ", false}, {L"01", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(L"ScannerFlag \"" + std::wstring(c.flag) + L"\""));
        suffix_ += L"s";  // names of their own for each case
        LayDown(c.flag);
        ASSERT_TRUE(StopImagingServiceNow());
        trace_.Clear();

        RunSteps(models_);

        EXPECT_EQ(c.scanner, trace_.Contains(kPausedLine));
        EXPECT_EQ(c.scanner, !FileExists(suite_.shortcut)) << "desktop shortcut";
        EXPECT_EQ(c.scanner, !DeviceExists(suite_.flaggedDevice)) << "flagged device removed";
        if (!c.scanner) {
            EXPECT_EQ(kReinstall, ConfigFlags(suite_.flaggedDevice)) << "flagged device marked for reinstall";
        }
        EXPECT_EQ(c.scanner, !KeyExists(HKEY_LOCAL_MACHINE, suite_.wow64Key)) << "key in the 32-bit view";
        EXPECT_EQ(c.scanner ? static_cast<DWORD>(SERVICE_RUNNING) : static_cast<DWORD>(SERVICE_STOPPED),
                  ServiceState(L"stisvc"));
        // The rest of the steps run either way.
        EXPECT_TRUE(FolderGone(ShellFolder(CSIDL_APPDATA)));
        EXPECT_TRUE(FolderGone(ShellFolder(CSIDL_PROGRAM_FILES)));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, suite_.userKey));
    }
}

TEST_F(SequenceOnSuite, DriverPackagesAndUsbPrintDevicesFollowTheWindowsVersion)
{
    ASSERT_TRUE(NewdevIsStandin()) << "newdev.dll is Wine's own: run the tests through tools/run-tests.sh";
    // Server 2003 R2 differs from Server 2003 only in this system metric.
    OVERRIDE_IMPORT(metrics, "user32.dll", GetSystemMetrics, &PlayedSystemMetrics);
    g_getSystemMetrics = metrics.original<SystemMetricsFunction>();
    struct Case {
        const char* what;
        PlayedWindows windows;
        bool packages;
        bool usbDevices;
        int serverR2 = 0;
    };
    const Case cases[] = {
        {"Windows 7 (11)", {6, 1, 7601, VER_NT_WORKSTATION}, true, false},
        {"Windows Server 2008 R2 (13)", {6, 1, 7601, VER_NT_SERVER}, false, false},
        {"Windows Vista (9)", {6, 0, 6002, VER_NT_WORKSTATION}, false, false},
        {"Windows Server 2008 (10)", {6, 0, 6002, VER_NT_SERVER}, false, false},
        {"Windows XP (7)", {5, 1, 2600, VER_NT_WORKSTATION}, false, false},
        {"Windows Server 2003 (8)", {5, 2, 3790, VER_NT_SERVER}, false, false},
        {"Windows Server 2003 R2 (12)", {5, 2, 3790, VER_NT_SERVER}, false, false, 1},
        {"Windows XP x64 (14)", {5, 2, 3790, VER_NT_WORKSTATION}, false, false},
        {"Windows 8 (15)", {6, 2, 9200, VER_NT_WORKSTATION}, true, true},
        {"Windows Server 2016 (20)", {10, 0, 14393, VER_NT_SERVER}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_serverR2 = c.serverR2;
        suffix_ += L"v";
        const std::wstring usbDevice = L"USBPRINT\\" + Unique(L"VXSEQUSB") + L"\\1";
        MakeDevice(usbDevice);
        std::string xml = "<PRODUCT>" + Element("ScannerFlag", L"0") + "</PRODUCT>";
        xml += "<INF>" + ElementWithId("Infinpackage", L"FAX", Unique(L"vxseqfax") + L".inf") + "</INF>";
        xml += "<USBPrintDevice>" + ElementWithId("DeviceID", L"1", L"USBPRINT\\" + Unique(L"VXSEQUSB")) + "</USBPrintDevice>";
        ASSERT_TRUE(LoadSetupDescriptionWith(xml));
        ReadSuiteValues();
        windows_.Play(c.windows);
        trace_.Clear();

        RunSteps({});

        EXPECT_EQ(c.packages, trace_.Contains(kFaxPackageLine));
        EXPECT_EQ(c.usbDevices, !DeviceExists(usbDevice));
    }
}

// ---- single-printer mode ----------------------------------------------------------------------
// On a real queue of the model's driver, beside a second queue of that driver: only the chosen
// queue goes. The model's flagged devices go only when no other queue shares the driver (a
// sharing count of 1): the driver's name finds them in the setup description.
TEST_F(SequenceOnSuite, SinglePrinterModeRunsOnlyThePrinterRemovalAndFinishesLast)
{
    struct Case {
        int sharingCount;
        bool flaggedDeviceRemoved;
    };
    const Case cases[] = {{2, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("sharing count " + std::to_string(c.sharingCount));
        suffix_ += L"p";  // names of their own for each case
        LayDown(L"1");
        const std::wstring chosen = Unique(L"VxSeqChosen");
        const std::wstring other = Unique(L"VxSeqOther");
        struct QueueGuard {
            std::wstring chosen, other, driver;
            ~QueueGuard()
            {
                DeleteTestQueue(chosen);
                DeleteTestQueue(other);
                DeletePrinterDriverExW(nullptr, nullptr, &driver[0], 0, 0);
            }
        } guard{chosen, other, suite_.model};
        ScratchFolder driverFiles(L"seqone");
        const std::wstring files[3] = {driverFiles / L"vxdrv.dll", driverFiles / L"vxdata.gpd",
                                       driverFiles / L"vxui.dll"};
        for (const std::wstring& file : files)
            ASSERT_TRUE(WriteTextFile(file, "driver file of the sequence tests"));
        ASSERT_EQ("", AddTestPrinterDriver(suite_.model, files));
        ASSERT_EQ("", AddTestQueue(chosen, suite_.model, L"USB001"));
        ASSERT_EQ("", AddTestQueue(other, suite_.model, L"USB002"));
        RunRequest request;
        request.modeFlag = 0;
        CopyText(request.printerName, chosen.c_str());
        CopyText(request.driverName, suite_.model.c_str());
        request.sharingCount = c.sharingCount;
        {
            std::lock_guard<std::mutex> hold(g_eventLock);
            g_events.clear();
        }
        trace_.Clear();

        RunWorker(request, models_);

        const std::vector<std::wstring> reports = {L"report 5",  L"report 20",  L"report 50",
                                                   L"report 80", L"report 100", L"finished"};
        EXPECT_EQ(reports, received_);
        EXPECT_EQ(reports, Without(Without(Events(), L"sleep "), L"trace "));
        EXPECT_FALSE(QueueExists(chosen));
        EXPECT_TRUE(QueueExists(other));
        EXPECT_EQ(!c.flaggedDeviceRemoved, DeviceExists(suite_.flaggedDevice));
        // None of the full uninstall's steps ran.
        EXPECT_FALSE(trace_.Contains(kPrintFilesStartLine));
        EXPECT_FALSE(trace_.Contains(kPausedLine));
        const std::vector<std::wstring> events = Events();
        EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), L"sleep 2000"));
        EXPECT_TRUE(FolderExists(ShellFolder(CSIDL_APPDATA) + suite_.pieces));
        EXPECT_TRUE(FileExists(suite_.shortcut));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, suite_.userKey));
        // The printer removal marks the model's devices itself.
        EXPECT_EQ(kReinstall, ConfigFlags(suite_.modelDevice));
    }
}

// ---- without a suite ------------------------------------------------------------------------
TEST_F(UninstallSequence, WithoutSetupDescriptionOrModelsEveryReportStillComes)
{
    UnloadSetupDescription();
    CopyText(ScannerFlag, L"1");  // the scanner steps run, over empty lists
    ASSERT_TRUE(StopImagingServiceNow());
    RunRequest request;

    RunWorker(request, {});

    EXPECT_EQ(kFullReports, received_);
    const std::vector<std::wstring> events = Events();
    EXPECT_EQ(kFullReports, Without(Without(events, L"sleep "), L"trace "));
    EXPECT_EQ(std::vector<std::wstring>{}, Between(events, L"report 5", L"report 20", L"sleep ")) << "no program to end";
    std::vector<std::wstring> scannerWaits = Between(events, L"report 30", L"report 40", L"sleep ");
    ASSERT_FALSE(scannerWaits.empty());
    EXPECT_EQ(L"200", scannerWaits[0]);
    EXPECT_EQ(scannerWaits.end(), std::find(scannerWaits.begin(), scannerWaits.end(), L"10")) << "no shortcut";
    EXPECT_FALSE(trace_.Contains(kModelLine));
    // Without suite folder pieces no folder step names a base folder itself.
    EXPECT_FALSE(trace_.Contains(kRefusedPathLine));
}

// 3000 ms for the imaging service to stop: waits of its 97 ms hint go on until more than 3000 ms
// have passed since the stop began, 31 of them (30 make 2910 ms). Longer, the TWAIN files would
// wait for nothing; shorter, they would be deleted while the service still holds them.
TEST_F(UninstallSequence, TheImagingServiceIsGivenThreeSecondsToStop)
{
    UnloadSetupDescription();
    CopyText(ScannerFlag, L"1");
    OVERRIDE_IMPORT(clock, "kernel32.dll", GetTickCount, &WorkerClock);
    OVERRIDE_IMPORT(status, "advapi32.dll", QueryServiceStatusEx, &StopPendingForEver);
    g_tickCount = clock.original<TickCountFunction>();
    g_queryStatus = status.original<QueryStatusFunction>();
    g_clockStart = g_tickCount();
    g_sleptMs = 0;

    RunSteps({});

    const std::vector<std::wstring> events = Events();
    auto paused = std::find(events.begin(), events.end(), std::wstring(L"trace ") + kPausedLine);
    ASSERT_NE(events.end(), paused);
    EXPECT_EQ(31, std::count(events.begin(), paused, L"sleep " + std::to_wstring(kPlayedStopHintMs)));
}

TEST_F(UninstallSequence, NullRequestOrContextEndsWithoutRemovingAnything)
{
    g_workerThread = GetCurrentThreadId();
    EXPECT_EQ(0u, UninstallWorker(nullptr));
    WorkerContext context;
    context.reportTarget = window_;
    EXPECT_EQ(0u, UninstallWorker(&context));
    g_workerThread = 0;
    CollectReports();
    EXPECT_EQ(std::vector<std::wstring>{L"finished"}, received_);
    EXPECT_FALSE(trace_.Contains(kPrintFilesStartLine));
}

// ---- composed paths that would not fit ------------------------------------------------------
TEST_F(UninstallSequence, PathsThatWouldNotFitAreSkippedWithATraceLine)
{
    // 501 characters of pieces: whole below application data and Windows (1024-character
    // paths), too long below Program Files (512).
    const std::wstring first = L"\\" + Unique(L"VxSeqLong") + std::wstring(249 - Unique(L"VxSeqLong").size(), L'a');
    const std::wstring second = L"\\" + std::wstring(250, L'b');
    const std::wstring longEntry = L"\\" + std::wstring(600, L'c');
    std::string xml = "<CreateFolder><Folder>" + Element("Dir", first) + Element("Dir", second) + "</Folder></CreateFolder>";
    xml += "<STOREXP>" + ElementWithId("Store_Info", L"1", longEntry) + "</STOREXP>";
    ASSERT_TRUE(LoadSetupDescriptionWith(xml));
    ReadSuiteValues();
    ASSERT_EQ(501u, first.size() + second.size());

    RunSteps({});

    const std::vector<std::wstring> lines = trace_.Lines();
    int entry = IndexOf(lines, kPathTooLongLine);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(longEntry, lines[entry + 1]) << "the driver-folder entry";
    int programFiles = IndexOf(lines, kPathTooLongLine, entry + 1);
    ASSERT_GE(programFiles, 0);
    ASSERT_LT(static_cast<size_t>(programFiles) + 2, lines.size());
    EXPECT_EQ(ShellFolder(CSIDL_PROGRAM_FILES), lines[programFiles + 1]);
    EXPECT_EQ(first + second, lines[programFiles + 2]);
    EXPECT_EQ(-1, IndexOf(lines, kPathTooLongLine, programFiles + 1)) << "only those two are skipped";
}

// ---- MarkModelUsbPrintDevices -----------------------------------------------------------------
TEST_F(UninstallSequence, ModelDevicesCarryTheWordBetweenTheFirstTwoBlanks)
{
    const std::wstring word = Unique(L"W");
    struct Case {
        std::wstring model;
        std::wstring deviceText;
    };
    const Case cases[] = {
        {L"Vellix " + word + L" Series", L"USBPRINT\\Vellix" + word + L"_series"},  // three words: the middle one
        {L"Vellix " + word, L"USBPRINT\\Vellix_series"},                           // one blank: empty
        {L"Vellix" + word, L"USBPRINT\\Vellix_series"},                            // no blank: empty
        {L"Vellix  " + word + L" Series", L"USBPRINT\\Vellix_series"},             // two blanks side by side
        {L"A " + word + L"x B C", L"USBPRINT\\Vellix" + word + L"x_series"},        // only the second word
    };
    SuiteModelList models;
    std::vector<std::wstring> expectedTrace;
    for (const Case& c : cases) {
        models.push_back(Model(c.model));
        expectedTrace.push_back(kModelLine);
        expectedTrace.push_back(c.deviceText);
    }
    const std::wstring threeWordDevice = L"USBPRINT\\Vellix" + word + L"_series\\1";
    const std::wstring threeWordFax = L"USBPRINT\\Vellix" + word + L"_series_Fax\\1";
    const std::wstring emptyWordDevice = L"USBPRINT\\Vellix_series\\" + Unique(L"E");
    const std::wstring emptyWordFax = L"USBPRINT\\Vellix_series_Fax\\" + Unique(L"E");
    const std::wstring otherDevice = L"USBPRINT\\Vellix" + word + L"_series_Scan\\1";
    for (const std::wstring& id : {threeWordDevice, threeWordFax, emptyWordDevice, emptyWordFax, otherDevice})
        MakeDevice(id);
    WorkerContext context;
    context.models = &models;

    MarkModelUsbPrintDevices(context);

    EXPECT_EQ(expectedTrace, trace_.Lines());
    EXPECT_EQ(kReinstall, ConfigFlags(threeWordDevice));
    EXPECT_EQ(kReinstall, ConfigFlags(threeWordFax));
    EXPECT_EQ(kReinstall, ConfigFlags(emptyWordDevice));
    EXPECT_EQ(kReinstall, ConfigFlags(emptyWordFax));
    EXPECT_EQ(0, ConfigFlags(otherDevice));
}

}  // namespace

// ---- every user profile, as SYSTEM sees the machine ------------------------------------------

// The uninstaller run as SYSTEM under a deployment engine: its own folders are the system
// profile's, which says nothing about where the users' profiles lie.
using ShellFolderFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
ShellFolderFunction g_shellFolder = nullptr;

HRESULT WINAPI SystemProfileFolder(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path)
{
    const std::wstring system = WindowsFolder() + L"\\system32\\config\\systemprofile";
    const int folder = csidl & 0xFF;
    if (folder == CSIDL_APPDATA || folder == CSIDL_DESKTOPDIRECTORY || folder == CSIDL_PROFILE) {
        std::wstring answer = system + (folder == CSIDL_APPDATA ? L"\\AppData\\Roaming"
                                        : folder == CSIDL_DESKTOPDIRECTORY ? L"\\Desktop" : L"");
        wcscpy(path, answer.c_str());
        return S_OK;
    }
    return g_shellFolder(owner, csidl, token, flags, path);
}

// A listed user profile of the test: its ProfileList entry, its folder with the suite's
// application-data folder and desktop shortcut beside another vendor's, and its hive: loaded
// under HKEY_USERS (logged on), saved as NTUSER.DAT (not logged on), or none at all.
struct ListedProfile {
    enum class Hive { kLoggedOn, kFileOnly, kMissing };
    std::wstring sid;
    std::wstring folder;
    Hive hive;
};

// What a hive held when the run unloaded it. Wine does not write a hive loaded from a file back
// to the file when it is unloaded (Windows does), so the keys are read just before the unload.
struct UnloadedHive {
    std::wstring name;
    bool suiteKey;
    bool otherKey;
};
std::vector<UnloadedHive> g_unloadedHives;
std::wstring g_suiteKeyToLookFor;
std::wstring g_otherKeyToLookFor;
using UnloadKeyFunction = LONG(WINAPI*)(HKEY, LPCWSTR);
UnloadKeyFunction g_unloadKey = nullptr;

LONG WINAPI NoteHiveAtUnload(HKEY root, LPCWSTR name)
{
    const std::wstring mount = name != nullptr ? name : L"";
    g_unloadedHives.push_back({mount, KeyExists(root, mount + L"\\" + g_suiteKeyToLookFor),
                               KeyExists(root, mount + L"\\" + g_otherKeyToLookFor)});
    return g_unloadKey(root, name);
}

class EveryProfile : public SequenceOnSuite {
protected:
    void TearDown() override
    {
        for (const ListedProfile& profile : profiles_) {
            DeleteKeyTree(HKEY_LOCAL_MACHINE, kProfileList + std::wstring(L"\\") + profile.sid);
            DeleteKeyTree(HKEY_USERS, profile.sid);
            RemoveTree(profile.folder);
        }
        SequenceOnSuite::TearDown();
    }

    std::wstring SuiteKey() const { return L"Software" + top_; }
    std::wstring OtherVendorKey() const { return L"Software\\" + Unique(L"ContosoSeq"); }

    // Writes the suite's and another vendor's keys below `root\prefix`.
    static bool WriteUserKeys(HKEY root, const std::wstring& prefix, const std::wstring& suiteKey,
                              const std::wstring& otherKey)
    {
        return CreateKeyWithValue(root, prefix + suiteKey, L"LastScan", L"suite data") &&
               CreateKeyWithValue(root, prefix + otherKey, L"Setting", L"another vendor's");
    }

    void AddProfile(const std::wstring& name, ListedProfile::Hive hive)
    {
        ListedProfile profile{L"S-1-5-21-4242-" + Unique(L"") + L"-" + std::to_wstring(profiles_.size() + 1),
                              users_ + L"\\" + Unique(name), hive};
        profiles_.push_back(profile);
        ASSERT_TRUE(CreateKeyWithValue(HKEY_LOCAL_MACHINE, kProfileList + std::wstring(L"\\") + profile.sid,
                                       L"ProfileImagePath", profile.folder));
        const std::wstring roaming = profile.folder + L"\\AppData\\Roaming";
        ASSERT_TRUE(MakeFolders(roaming + top_ + L"\\Data"));
        ASSERT_TRUE(WriteTextFile(roaming + top_ + L"\\Data\\settings.dat", "suite"));
        ASSERT_TRUE(MakeFolders(roaming + L"\\Contoso"));
        ASSERT_TRUE(WriteTextFile(roaming + L"\\Contoso\\settings.dat", "another vendor's"));
        ASSERT_TRUE(MakeFolders(profile.folder + L"\\Desktop"));
        ASSERT_TRUE(WriteTextFile(Shortcut(profile), "shortcut"));
        ASSERT_TRUE(WriteTextFile(profile.folder + L"\\Desktop\\Contoso Scan.lnk", "another vendor's"));
        if (hive == ListedProfile::Hive::kLoggedOn) {
            ASSERT_TRUE(WriteUserKeys(HKEY_USERS, profile.sid + L"\\", SuiteKey(), OtherVendorKey()));
        } else if (hive == ListedProfile::Hive::kFileOnly) {
            // A real hive file: keys made in the current user's hive, saved, and removed again.
            const std::wstring source = L"Software\\" + Unique(L"VxHiveSource");
            ASSERT_TRUE(WriteUserKeys(HKEY_CURRENT_USER, source + L"\\", SuiteKey(), OtherVendorKey()));
            TOKEN_PRIVILEGES previous = {};
            ASSERT_TRUE(EnableTokenPrivilege(SE_BACKUP_NAME, previous));
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, source.c_str(), 0, KEY_READ, &key));
            LONG saved = RegSaveKeyW(key, (profile.folder + L"\\NTUSER.DAT").c_str(), nullptr);
            RegCloseKey(key);
            RestoreTokenPrivilege(previous);
            DeleteKeyTree(HKEY_CURRENT_USER, source);
            ASSERT_EQ(ERROR_SUCCESS, saved);
        }
    }

    std::wstring Shortcut(const ListedProfile& profile) const
    {
        return profile.folder + L"\\Desktop\\" + kScanToolName + L" " + model_ + L".lnk";
    }

    static constexpr const wchar_t* kProfileList = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
    std::vector<ListedProfile> profiles_;
    std::wstring users_;
    std::wstring top_;
    std::wstring model_;
};

// Three users listed, one logged on (hive loaded under HKEY_USERS), one not (its NTUSER.DAT is
// loaded for the run and unloaded again), one whose hive cannot be loaded: each one's suite
// folder and desktop shortcut go and the two hives lose the suite's key, every other vendor's
// item stays, and the third profile's hive is traced.
TEST_F(EveryProfile, ARunAsSystemRemovesEveryListedUsersPartOfTheSuite)
{
    OVERRIDE_IMPORT(shellFolder, "shell32.dll", SHGetFolderPathW, &SystemProfileFolder);
    g_shellFolder = shellFolder.original<ShellFolderFunction>();
    const std::wstring profile = ShellFolder(CSIDL_PROFILE);
    ASSERT_NE(std::wstring::npos, profile.find(L"systemprofile")) << "the run sees SYSTEM's folders";
    users_ = WindowsFolder().substr(0, 2) + L"\\" + Unique(L"VxUsers");
    folders_.push_back(users_);
    top_ = L"\\" + Unique(L"VxSeqUser");
    model_ = L"Vellix " + Unique(L"U") + L" Series";
    std::string xml = "<PRODUCT>" + Element("Title", L"Profiles test suite") + Element("ScannerFlag", L"1") +
                      "</PRODUCT><MODEL><Model_Info type=\"Printer\">" + XmlEscaped(model_) +
                      "</Model_Info></MODEL><CreateFolder><Folder>" + Element("Dir", top_) +
                      Element("Dir", L"\\Data") + "</Folder></CreateFolder>";
    ASSERT_TRUE(LoadSetupDescriptionWith(xml));
    AddProfile(L"vxlogged", ListedProfile::Hive::kLoggedOn);
    AddProfile(L"vxaway", ListedProfile::Hive::kFileOnly);
    AddProfile(L"vxbroken", ListedProfile::Hive::kMissing);
    ASSERT_EQ(3u, profiles_.size());
    OVERRIDE_IMPORT(unloadKey, "advapi32.dll", RegUnLoadKeyW, &NoteHiveAtUnload);
    g_unloadKey = unloadKey.original<UnloadKeyFunction>();
    g_unloadedHives.clear();
    g_suiteKeyToLookFor = SuiteKey();
    g_otherKeyToLookFor = OtherVendorKey();
    TraceRecorder trace;

    DeleteProfileDataFolders();
    CleanEveryUserProfile({Model(model_)}, true);

    for (const ListedProfile& listed : profiles_) {
        SCOPED_TRACE(Narrow(listed.folder));
        const std::wstring roaming = listed.folder + L"\\AppData\\Roaming";
        EXPECT_FALSE(FolderExists(roaming + top_));
        EXPECT_TRUE(FileExists(roaming + L"\\Contoso\\settings.dat"));
        EXPECT_FALSE(FileExists(Shortcut(listed)));
        EXPECT_TRUE(FileExists(listed.folder + L"\\Desktop\\Contoso Scan.lnk"));
    }
    EXPECT_FALSE(KeyExists(HKEY_USERS, profiles_[0].sid + L"\\" + SuiteKey()));
    EXPECT_TRUE(KeyExists(HKEY_USERS, profiles_[0].sid + L"\\" + OtherVendorKey()));
    // The second user's NTUSER.DAT was loaded for the run, lost the suite's key, and was unloaded.
    ASSERT_EQ(1u, g_unloadedHives.size());
    EXPECT_EQ(L"VxUninstall-" + profiles_[1].sid, g_unloadedHives[0].name);
    EXPECT_FALSE(g_unloadedHives[0].suiteKey);
    EXPECT_TRUE(g_unloadedHives[0].otherKey);
    EXPECT_FALSE(KeyExists(HKEY_USERS, L"VxUninstall-" + profiles_[1].sid)) << "the loaded hive is unloaded";
    const std::vector<std::wstring> lines = trace.Lines();
    int notLoaded = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(L"The registry hive of this profile could not be loaded") == 0)
            notLoaded = static_cast<int>(i);
    }
    ASSERT_GE(notLoaded, 0);
    ASSERT_LT(static_cast<size_t>(notLoaded) + 1, lines.size());
    EXPECT_EQ(profiles_[2].folder, lines[notLoaded + 1]);
}

// ---- the spooler before the queues -----------------------------------------------------------

DWORD g_spoolerStateAtQueueDeletion = 0;
using DeletePrinterCall = BOOL(WINAPI*)(HANDLE);
DeletePrinterCall g_realDeletePrinter = nullptr;

BOOL WINAPI NoteSpoolerAtQueueDeletion(HANDLE printer)
{
    g_spoolerStateAtQueueDeletion = ServiceState(L"Spooler");
    return g_realDeletePrinter(printer);
}

// Queues go through the spooler: a spooler found stopped is started before the queue step (not
// only later for the drivers), and the queue goes.
TEST_F(SequenceOnSuite, ASpoolerFoundStoppedIsStartedBeforeTheQueuesGo)
{
    LayDown(L"0");
    const std::wstring queue = Unique(L"VxSeqSpoolerQueue");
    struct QueueGuard {
        std::wstring queue, driver;
        ~QueueGuard()
        {
            DeleteTestQueue(queue);
            DeletePrinterDriverExW(nullptr, nullptr, &driver[0], 0, 0);
            StartServiceNow(L"Spooler");
        }
    } guard{queue, suite_.model};
    ScratchFolder driverFiles(L"seqspl");
    const std::wstring files[3] = {driverFiles / L"vxdrv.dll", driverFiles / L"vxdata.gpd", driverFiles / L"vxui.dll"};
    for (const std::wstring& file : files)
        ASSERT_TRUE(WriteTextFile(file, "driver file of the sequence tests"));
    ASSERT_EQ("", AddTestPrinterDriver(suite_.model, files));
    ASSERT_EQ("", AddTestQueue(queue, suite_.model, L"USB001"));
    ASSERT_TRUE(StopServiceNow(L"Spooler"));
    OVERRIDE_IMPORT(deletePrinter, "winspool.drv", DeletePrinter, &NoteSpoolerAtQueueDeletion);
    g_realDeletePrinter = deletePrinter.original<DeletePrinterCall>();
    g_spoolerStateAtQueueDeletion = 0;
    RunRequest request;

    RunWorker(request, models_);

    EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), g_spoolerStateAtQueueDeletion);
    EXPECT_FALSE(QueueExists(queue));
    const Outcome* queues = OutcomeOf(L"printer queues");
    ASSERT_NE(nullptr, queues);
    EXPECT_EQ(OutcomeKind::kRemoved, queues->kind);
}

// ---- every step's outcome, on the demo suite ----------------------------------------------------
// The demo suite laid down by its installer (tools/suite-install, with its programs running),
// uninstalled by the whole sequence in this process: every step keeps its outcome under its
// name, in the order the steps run, and each says what the prefix really held.

struct StepExpectation {
    const wchar_t* step;
    OutcomeKind kind;
};

// The demo suite on the test prefix: Windows 10 as played, a 64-bit Wine, the scanner flag "1",
// so that every step runs. What each finds is what the demo's installer laid down.
const StepExpectation kDemoRunOutcomes[] = {
    {L"suite programs", OutcomeKind::kRemoved},
    {L"printer driver packages", OutcomeKind::kRemoved},
    {L"fax driver package", OutcomeKind::kNothingThere},  // the demo puts no fax package into the store
    {L"scanner driver packages", OutcomeKind::kRemoved},
    {L"printer queues", OutcomeKind::kRemoved},
    {L"USB printing devices", OutcomeKind::kRemoved},
    {L"printer and fax OEM INF files", OutcomeKind::kRemoved},
    {L"scanner OEM INF files", OutcomeKind::kRemoved},
    {L"scanner devices", OutcomeKind::kRemoved},
    {L"scan tool shortcuts", OutcomeKind::kRemoved},
    {L"imaging service stopped", OutcomeKind::kRemoved},
    {L"TWAIN data sources", OutcomeKind::kRemoved},
    // Wine's spooler refuses the deletion flag of every driver (87): the step names one.
    {L"printer drivers, port monitors and driver files", OutcomeKind::kNotRemoved},
    {L"program files", OutcomeKind::kRemoved},
    {L"application-data folder", OutcomeKind::kRemoved},
    {L"every profile's application-data folder", OutcomeKind::kRemoved},  // the demo's other profiles
    {L"printer-driver directory entries", OutcomeKind::kRemoved},
    {L"imaging service started", OutcomeKind::kRemoved},
    {L"suite folder in the Windows folder", OutcomeKind::kRemoved},
    {L"printer driver registry keys", OutcomeKind::kRemoved},  // of the drivers Wine's spooler kept
    {L"printer registry keys", OutcomeKind::kRemoved},
    // The vendor's key holds a neighbour's subkey: it stays as meant, and is not counted.
    {L"suite user key", OutcomeKind::kNothingThere},
    {L"every profile's shortcuts and user key", OutcomeKind::kNothingThere},
    {L"monitor autostart value", OutcomeKind::kRemoved},
    {L"32-bit view keys", OutcomeKind::kRemoved},
    // The scanner step removed the flagged devices: none is left to mark.
    {L"flagged devices marked for reinstall", OutcomeKind::kNothingThere},
    {L"model subkeys of the printer class", OutcomeKind::kRemoved},
    {L"suite folder in Program Files", OutcomeKind::kRemoved},
    {L"model registry pass", OutcomeKind::kRemoved},
    {L"user-interface data file", OutcomeKind::kRemoved},
    {L"fax data file", OutcomeKind::kRemoved},
    {L"model USB printing devices marked for reinstall", OutcomeKind::kRemoved},
};

class SequenceOnDemoSuite : public UninstallSequence {
protected:
    void TearDown() override
    {
        UnloadSetupDescription();
        RemoveDemoSuite();
        StartServiceNow(L"stisvc");
        StartServiceNow(L"Spooler");
        UninstallSequence::TearDown();
    }

    // Lays the demo suite down and reads its description, as the installed uninstaller would.
    void LayDownDemoSuite()
    {
        std::string installLog;
        ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
        ASSERT_TRUE(LoadSetupDescriptionFrom(InstalledDescription().c_str()));
        ReadSuiteValues();
        ASSERT_EQ(std::wstring(L"1"), std::wstring(ScannerFlag));
        models_.clear();
        BuildSuiteModelList(models_);
        ASSERT_FALSE(models_.empty());
    }

    // Each kept outcome as one line, as the console program's log writes it.
    void PrintOutcomes() const
    {
        for (const StepOutcome& kept : outcomes_) {
            std::printf("step %s: %s, %u removed, %u not removed%s%s (error %lu), code %d\n", Narrow(kept.step).c_str(),
                        Narrow(OutcomeWord(kept.outcome.kind)).c_str(), kept.outcome.removed, kept.outcome.notRemoved,
                        kept.outcome.notRemoved != 0 ? ", first " : "", Narrow(kept.outcome.what).c_str(),
                        static_cast<unsigned long>(kept.outcome.error), kept.outcome.code);
        }
        std::fflush(stdout);
    }

    std::vector<std::wstring> KeptSteps() const
    {
        std::vector<std::wstring> steps;
        for (const StepOutcome& kept : outcomes_)
            steps.emplace_back(kept.step);
        return steps;
    }

    SuiteModelList models_;
};

TEST_F(SequenceOnDemoSuite, EveryStepKeepsWhatItDidInRunOrder)
{
    ASSERT_TRUE(NewdevIsStandin()) << "newdev.dll is Wine's own: run the tests through tools/run-tests.sh";
    LayDownDemoSuite();
    const Inventory before = TakeInventory();
    ASSERT_GT(before.suitePresent, 0);
    RunRequest request;  // the whole suite

    RunWorker(request, models_);
    PrintOutcomes();

    std::vector<std::wstring> expectedSteps;
    for (const StepExpectation& expected : kDemoRunOutcomes)
        expectedSteps.emplace_back(expected.step);
    EXPECT_EQ(expectedSteps, KeptSteps());
    for (const StepExpectation& expected : kDemoRunOutcomes) {
        SCOPED_TRACE(Narrow(expected.step));
        const Outcome* outcome = OutcomeOf(expected.step);
        ASSERT_NE(nullptr, outcome);
        EXPECT_EQ(expected.kind, outcome->kind);
        // The counts agree with the kind.
        EXPECT_EQ(expected.kind == OutcomeKind::kNothingThere, outcome->removed == 0 && outcome->notRemoved == 0);
        EXPECT_EQ(expected.kind == OutcomeKind::kNotRemoved, outcome->notRemoved != 0);
    }
    // The numbers the steps' callers read, as each step defines them.
    EXPECT_EQ(0, OutcomeOf(L"suite folder in the Windows folder")->code);           // done
    EXPECT_EQ(0, OutcomeOf(L"scanner OEM INF files")->code);                        // the scan ran
    EXPECT_EQ(1, OutcomeOf(L"USB printing devices")->code);                         // the walk ran
    EXPECT_EQ(0, OutcomeOf(L"imaging service started")->code);                      // it runs at the end
    EXPECT_EQ(1, OutcomeOf(L"user-interface data file")->code);                     // deleted
    EXPECT_EQ(1, OutcomeOf(L"printer drivers, port monitors and driver files")->code);  // the files' pass ran
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              OutcomeOf(L"printer drivers, port monitors and driver files")->error);

    // What the outcomes say went is gone.
    EXPECT_FALSE(FolderExists(WindowsFolder() + L"\\Vellix\\PrintScanSuite"));
    EXPECT_FALSE(FolderExists(ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Vellix\\PrintScanSuite"));
    EXPECT_FALSE(FileExists(ShellFolder(CSIDL_APPDATA) + L"\\VxPrintUI.dat"));
    const Inventory after = TakeInventory();
    EXPECT_LT(after.suitePresent, before.suitePresent);
}

// A step that cannot remove what it finds says so: the user-interface data file held open by
// another program, without sharing its deletion, stays, and its step names it with the error.
TEST_F(SequenceOnDemoSuite, AFileHeldOpenIsNamedNotRemovedWithTheError)
{
    LayDownDemoSuite();
    const std::wstring dataFile = ShellFolder(CSIDL_APPDATA) + L"\\VxPrintUI.dat";
    ASSERT_TRUE(FileExists(dataFile)) << "the demo's installer lays the data file down";
    HANDLE held = CreateFileW(dataFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    RunRequest request;

    RunWorker(request, models_);
    CloseHandle(held);
    PrintOutcomes();

    std::vector<std::wstring> expectedSteps;
    for (const StepExpectation& expected : kDemoRunOutcomes)
        expectedSteps.emplace_back(expected.step);
    EXPECT_EQ(expectedSteps, KeptSteps());
    const Outcome* data = OutcomeOf(L"user-interface data file");
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(OutcomeKind::kNotRemoved, data->kind);
    EXPECT_EQ(1u, data->notRemoved);
    EXPECT_EQ(0u, data->removed);
    EXPECT_EQ(0, _wcsicmp(dataFile.c_str(), data->what)) << Narrow(data->what);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), data->error);
    EXPECT_EQ(0, data->code) << "not deleted";
    EXPECT_TRUE(FileExists(dataFile));
    // The other data file went as in a run without the fault.
    const Outcome* fax = OutcomeOf(L"fax data file");
    ASSERT_NE(nullptr, fax);
    EXPECT_EQ(OutcomeKind::kRemoved, fax->kind);
    DeleteFileW(dataFile.c_str());
}
