// The still-image service and the scanner components on real state of the prefix: services
// created for the test (this executable runs as each of them), the real "stisvc", TWAIN files
// under the Windows folder and keys under HKLM\Software. Overrides play what Wine leaves out
// (dependent services are not listed) and the clock, so that the waits can be counted.
#include "cleanup/imaging_service.h"
#include "setup_writer.h"

#include "base/bounded_text.h"
#include "app/environment_probe.h"
#include "app/suite_values.h"
#include "import_override.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "timing_out_starts.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- this executable as a service ---------------------------------------------------------
// Command line: <exe> --as-test-service <name> <start> <stop>
//   <start> "-": running at once; a number: start pending with that wait hint until released.
//   <stop>  "-": stopped at once on the stop control; a number: stop pending with that wait
//           hint until released; "refuse": accepts no control and ends when released.
// "Released" means that the test set the service's release event.
constexpr wchar_t kServiceSwitch[] = L"--as-test-service";
// "-" as a start or stop mode; ParseHint maps it to -1, so the program reports the next state at
// once and never reports a pending phase for it.
constexpr wchar_t kAtOnce[] = L"-";
constexpr wchar_t kRefuseStop[] = L"refuse";
// Every pending status carries this check point and every other status carries 0, so WaitFor can
// tell the program's own pending report apart from the start pending status the service control
// manager sets before the program runs.
constexpr DWORD kServiceCheckPoint = 7;  // what the program reports while pending
// Every wait for the release event ends after this time at the latest, so a test service that is
// never released still reaches its end and does not hang its process.
constexpr DWORD kLongestHoldMs = 60000;
// How long the process stays alive after the dispatcher has returned; the reason is in the comment
// above the sleep below.
constexpr DWORD kAnswerTimeMs = 300;

// The test side (TestService) and the service process each build the same name from the service
// name, so both open one named auto-reset event. The "Global\\" prefix puts it in the global
// namespace, where both processes see it.
std::wstring ReleaseEventName(const std::wstring& serviceName)
{
    return L"Global\\" + serviceName + L".release";
}

// State of this process while it runs as a test service. RunAsTestServiceWhenAsked fills it once
// before the dispatcher starts; after that TestServiceMain and the control handler read it.
struct ServiceProgram {
    // 128 characters: the 127 that the %127ls field can take, plus the terminator.
    wchar_t name[128];
    long startHint;  // -1: at once
    long stopHint;   // -1: at once
    bool refuseStop;
    // Set by TestServiceMain from RegisterServiceCtrlHandlerExW; ReportServiceStatus writes
    // through it, so no status can be reported before that registration.
    SERVICE_STATUS_HANDLE statusHandle;
    // Unnamed manual-reset event. The control handler sets it when it accepts a stop, and
    // TestServiceMain waits on it while the service runs.
    HANDLE stopRequested;
    // The named auto-reset event from ReleaseEventName. Each SetEvent from the test lets one
    // pending hold in TestServiceMain go on.
    HANDLE release;
} g_program;

// Builds a complete status on every call: the service type is always own-process, and the check
// point is kServiceCheckPoint in the two pending states and 0 otherwise.
void ReportServiceStatus(DWORD state, DWORD waitHint, DWORD controlsAccepted)
{
    SERVICE_STATUS status = {};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = controlsAccepted;
    status.dwCheckPoint = (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) ? kServiceCheckPoint : 0;
    status.dwWaitHint = waitHint;
    SetServiceStatus(g_program.statusHandle, &status);
}

// Answers NO_ERROR only to interrogate and to a stop that the program accepts. Any other control,
// and a stop sent to a refusing program, gets ERROR_CALL_NOT_IMPLEMENTED. With stop mode "-", the
// stopped state is reported from inside this handler.
DWORD WINAPI ServiceControlHandler(DWORD control, DWORD, void*, void*)
{
    DWORD result = ERROR_CALL_NOT_IMPLEMENTED;
    if (control == SERVICE_CONTROL_STOP && !g_program.refuseStop) {
        if (g_program.stopHint < 0)
            ReportServiceStatus(SERVICE_STOPPED, 0, 0);
        else
            ReportServiceStatus(SERVICE_STOP_PENDING, static_cast<DWORD>(g_program.stopHint), 0);
        // Set in both branches because TestServiceMain is blocked on it. With a stop hint, it then
        // goes on to wait for the release; without one, stopped has already been reported, so it
        // returns.
        SetEvent(g_program.stopRequested);
        result = NO_ERROR;
    } else if (control == SERVICE_CONTROL_INTERROGATE) {
        result = NO_ERROR;
    }
    return result;
}

// Runs in this order: optionally start pending until released; then running. A refusing program
// then waits for the release and reports stopped. Any other program waits for the stop request
// and, with a stop hint, for the release before it reports stopped.
void WINAPI TestServiceMain(DWORD, LPWSTR*)
{
    g_program.statusHandle = RegisterServiceCtrlHandlerExW(g_program.name, &ServiceControlHandler, nullptr);
    // Without a status handle no status can be written, so the service never leaves the state the
    // service control manager gave it.
    if (g_program.statusHandle == nullptr)
        return;
    if (g_program.startHint >= 0) {
        ReportServiceStatus(SERVICE_START_PENDING, static_cast<DWORD>(g_program.startHint), 0);
        // Returns on the release or after kLongestHoldMs; in either case the program reports
        // running next.
        WaitForSingleObject(g_program.release, kLongestHoldMs);
    }
    // A refusing program accepts no control at all, so a stop sent through ControlService fails
    // for it.
    ReportServiceStatus(SERVICE_RUNNING, 0, g_program.refuseStop ? 0 : SERVICE_ACCEPT_STOP);
    if (g_program.refuseStop) {
        WaitForSingleObject(g_program.release, kLongestHoldMs);
        ReportServiceStatus(SERVICE_STOPPED, 0, 0);
    } else {
        // No timeout here: a program that accepts stop runs until a stop arrives. The TestService
        // destructor sends that stop.
        WaitForSingleObject(g_program.stopRequested, INFINITE);
        // In this case the handler has already reported stop pending with the hint, so the service
        // stays pending until the test releases it.
        if (g_program.stopHint >= 0) {
            WaitForSingleObject(g_program.release, kLongestHoldMs);
            ReportServiceStatus(SERVICE_STOPPED, 0, 0);
        }
    }
}

// Both "-" and "refuse" give -1. Any other text goes through wcstol in base 10: "1000" gives 1000,
// and text without leading digits gives 0.
long ParseHint(const wchar_t* mode)
{
    return wcscmp(mode, kAtOnce) == 0 || wcscmp(mode, kRefuseStop) == 0 ? -1 : wcstol(mode, nullptr, 10);
}

// Runs before main when the service control manager started this executable as a service.
bool RunAsTestServiceWhenAsked()
{
    // The switch is searched anywhere in the command line. This also covers the form TestService
    // builds, where the quoted executable path comes first.
    const wchar_t* at = wcsstr(GetCommandLineW(), kServiceSwitch);
    if (at == nullptr)
        return false;
    wchar_t start[32] = {};
    wchar_t stop[32] = {};
    // The field widths keep each word inside its buffer (127 + 1 and 31 + 1). If fewer than three
    // words are read, the process ends with exit code 2 before any dispatcher starts.
    if (swscanf(at + wcslen(kServiceSwitch), L"%127ls %31ls %31ls", g_program.name, start, stop) != 3)
        ExitProcess(2);
    g_program.startHint = ParseHint(start);
    g_program.stopHint = ParseHint(stop);
    // "refuse" sets both a stop hint of -1 (through ParseHint) and this flag; only the flag
    // changes what the handler and TestServiceMain do.
    g_program.refuseStop = wcscmp(stop, kRefuseStop) == 0;
    g_program.stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Creating a named event that already exists opens that event. So it does not matter whether
    // the test or this process creates it first.
    g_program.release = CreateEventW(nullptr, FALSE, FALSE, ReleaseEventName(g_program.name).c_str());
    // The dispatcher table ends with an all-null entry. The one service in it uses the name read
    // from the command line.
    SERVICE_TABLE_ENTRYW table[] = {{g_program.name, &TestServiceMain}, {nullptr, nullptr}};
    // Blocks until the service has reported stopped, or fails at once when the process was not
    // started by the service control manager.
    BOOL dispatched = StartServiceCtrlDispatcherW(table);
    // The dispatcher returns as soon as the service reports stopped, which it may do while
    // handling the stop control: the answer to that control is still to be written.
    SleepEx(kAnswerTimeMs, FALSE);
    // Exit code 0 when the dispatcher ran, 1 when it failed.
    ExitProcess(dispatched ? 0 : 1);
}

// A namespace-scope initializer runs during dynamic initialization, before main and before the
// test framework. In an ordinary test run the switch is absent, so it returns false and the tests
// run.
[[maybe_unused]] const bool g_ranAsTestService = RunAsTestServiceWhenAsked();

// ---- services made for a test -------------------------------------------------------------
constexpr DWORD kServiceWaitMs = 15000;

// A demand-start service of this executable (or, not runnable, of a program that does not
// exist), deleted with the object after it has been brought to a stop.
class TestService {
public:
    // The name is made unique from the stem. A runnable service gets a quoted command line of this
    // executable with the switch, name and both modes. A service that is not runnable gets a path
    // under the system folder named after the service. The service is created demand-start with
    // errors ignored.
    TestService(const wchar_t* stem, const wchar_t* startMode, const wchar_t* stopMode,
                const std::wstring& dependency = L"", bool runnable = true)
        : name_(UniqueName(stem))
    {
        // The test keeps its own handle to the release event for the whole life of the service, so
        // the event exists whichever process runs first.
        release_ = CreateEventW(nullptr, FALSE, FALSE, ReleaseEventName(name_).c_str());
        std::wstring binary = runnable ? L"\"" + ExecutablePath() + L"\" " + kServiceSwitch + L" " + name_ + L" " +
                                             startMode + L" " + stopMode
                                       : SystemFolder() + L"\\" + name_ + L".exe";
        // CreateServiceW reads dependencies as a list of null-terminated names ending in an empty
        // one. The appended L'\0' plus the string's own terminator give that end; "VxImg" becomes
        // V,x,I,m,g,\0,\0.
        std::wstring dependencies = dependency + L'\0';  // with the string's own terminator: a list
        // If the manager cannot be opened, service_ stays null and Made reports false.
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (manager_ != nullptr)
            service_ = CreateServiceW(manager_, name_.c_str(), name_.c_str(), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                      binary.c_str(), nullptr, nullptr,
                                      dependency.empty() ? nullptr : dependencies.c_str(), nullptr, nullptr);
    }

    // Stops the service within kServiceWaitMs: each round sets the release event and sends stop
    // while the service runs, then waits 50 ms. It deletes the service afterwards even if the
    // service has not stopped. A status that cannot be read (State 0) also ends the loop.
    ~TestService()
    {
        if (service_ != nullptr) {
            ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
            while (State() != SERVICE_STOPPED && State() != 0 && GetTickCount64() < deadline) {
                // Set on every round because the event is auto-reset and one program can hold on
                // it twice: once start pending, then once stop pending after the stop.
                SetEvent(release_);
                if (State() == SERVICE_RUNNING)
                    Stop();
                SleepEx(50, FALSE);
            }
            DeleteService(service_);
            CloseServiceHandle(service_);
        }
        if (manager_ != nullptr)
            CloseServiceHandle(manager_);
        if (release_ != nullptr)
            CloseHandle(release_);
    }
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // The service is only usable with its release event; without the event, a pending service
    // could not be let go.
    bool Made() const { return service_ != nullptr && release_ != nullptr; }
    const std::wstring& Name() const { return name_; }
    const wchar_t* c_str() const { return name_.c_str(); }

    bool Start() { return StartServiceW(service_, 0, nullptr) != FALSE; }
    bool Stop()
    {
        SERVICE_STATUS status = {};
        return ControlService(service_, SERVICE_CONTROL_STOP, &status) != FALSE;
    }
    void Release() { SetEvent(release_); }

    // 0 when the status cannot be read.
    DWORD State() const
    {
        SERVICE_STATUS status = {};
        return QueryServiceStatus(service_, &status) ? status.dwCurrentState : 0;
    }

    // Waits until the service reports the state; with a check point, until it reports that
    // one too (its own status, not the one the service control manager starts it with).
    bool WaitFor(DWORD state, DWORD checkPoint = 0) const
    {
        ULONGLONG deadline = GetTickCount64() + kServiceWaitMs;
        for (;;) {
            SERVICE_STATUS status = {};
            bool reached = QueryServiceStatus(service_, &status) && status.dwCurrentState == state &&
                           status.dwCheckPoint >= checkPoint;
            if (reached || GetTickCount64() >= deadline)
                return reached;
            SleepEx(20, FALSE);
        }
    }

    // Starts the service and waits until it runs (or, with a start wait hint, until it
    // reports itself start pending).
    bool Run(bool startPending = false)
    {
        return Start() && (startPending ? WaitFor(SERVICE_START_PENDING, kServiceCheckPoint) : WaitFor(SERVICE_RUNNING));
    }

private:
    std::wstring name_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    HANDLE release_ = nullptr;
};

// ---- the service calls of the code under test -----------------------------------------------
// Every handle it opens (with the name and access asked for), every stop control it sends,
// and which handles are still open.
struct ServiceCalls {
    struct Opened {
        std::wstring name;
        DWORD access;
    };
    // Every OpenServiceW call in call order, failed ones included, with a null name stored as
    // empty.
    std::vector<Opened> opened;
    // Handles opened under the ledger and not yet closed, mapped to the service name; manager
    // handles appear as "(manager)".
    std::map<SC_HANDLE, std::wstring> open;
    // The target name of each stop control, in the order the controls were sent.
    std::vector<std::wstring> stops;
} g_calls;

using OpenManagerFunction = SC_HANDLE(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using OpenServiceFunction = SC_HANDLE(WINAPI*)(SC_HANDLE, LPCWSTR, DWORD);
using CloseServiceFunction = BOOL(WINAPI*)(SC_HANDLE);
using ControlServiceFunction = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPSERVICE_STATUS);
// The functions the overrides replaced. ServiceLedger sets them, and each Record function calls
// through them, so the real calls still happen.
OpenManagerFunction g_openManager = nullptr;
OpenServiceFunction g_openService = nullptr;
CloseServiceFunction g_closeService = nullptr;
ControlServiceFunction g_controlService = nullptr;

// Only successful opens are entered, so a manager that is left open shows up in StillOpen.
SC_HANDLE WINAPI RecordOpenManager(LPCWSTR machine, LPCWSTR database, DWORD access)
{
    SC_HANDLE manager = g_openManager(machine, database, access);
    if (manager != nullptr)
        g_calls.open[manager] = L"(manager)";
    return manager;
}

SC_HANDLE WINAPI RecordOpenService(SC_HANDLE manager, LPCWSTR name, DWORD access)
{
    SC_HANDLE service = g_openService(manager, name, access);
    // Recorded before the result is checked, so a failed open still counts in opened and in its
    // size.
    g_calls.opened.push_back({name ? name : L"", access});
    if (service != nullptr)
        g_calls.open[service] = name;
    return service;
}

BOOL WINAPI RecordCloseService(SC_HANDLE handle)
{
    // Erased before the real close, and whether or not that close succeeds. An unknown handle is
    // simply passed on.
    g_calls.open.erase(handle);
    return g_closeService(handle);
}

// Only stop controls are recorded. A handle that was not opened under the ledger is recorded as
// "(unknown handle)".
BOOL WINAPI RecordControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status)
{
    if (control == SERVICE_CONTROL_STOP) {
        auto known = g_calls.open.find(service);
        g_calls.stops.push_back(known != g_calls.open.end() ? known->second : L"(unknown handle)");
    }
    return g_controlService(service, control, status);
}

// While it lives, the four advapi32 imports go through the Record functions. It clears g_calls and
// sets the function pointers in its constructor; active reports whether all four overrides took
// hold. The tests construct it after their services, so it is destroyed before the TestService
// destructors run.
class ServiceLedger {
public:
    ServiceLedger()
        : openManager_("advapi32.dll", "OpenSCManagerW", reinterpret_cast<const void*>(&RecordOpenManager)),
          openService_("advapi32.dll", "OpenServiceW", reinterpret_cast<const void*>(&RecordOpenService)),
          closeService_("advapi32.dll", "CloseServiceHandle", reinterpret_cast<const void*>(&RecordCloseService)),
          controlService_("advapi32.dll", "ControlService", reinterpret_cast<const void*>(&RecordControlService))
    {
        // Cleared before any override is in use, so nothing from an earlier ledger remains.
        g_calls = ServiceCalls();
        g_openManager = openManager_.original<OpenManagerFunction>();
        g_openService = openService_.original<OpenServiceFunction>();
        g_closeService = closeService_.original<CloseServiceFunction>();
        g_controlService = controlService_.original<ControlServiceFunction>();
    }
    bool active() const
    {
        return openManager_.active() && openService_.active() && closeService_.active() && controlService_.active();
    }

private:
    ImportOverride openManager_;
    ImportOverride openService_;
    ImportOverride closeService_;
    ImportOverride controlService_;
};

// Names of the handles still open, in map order. An empty result means every handle opened under
// the ledger has been closed.
std::vector<std::wstring> StillOpen()
{
    std::vector<std::wstring> names;
    for (const auto& entry : g_calls.open)
        names.push_back(entry.second);
    return names;
}

// ---- the clock, the waits and the dependents as the test plays them -------------------------
struct Played {
    bool virtualClock = false;  // Sleep moves the clock on instead of waiting
    // The value PlayTickCount returns; it moves only through PlaySleep while virtualClock is set.
    DWORD now = 0;
    // Every Sleep duration the code under test asked for, in order.
    std::vector<DWORD> sleeps;
    // Called after each sleep; tests use it to release a service after a chosen number of waits.
    std::function<void(size_t)> afterSleep;  // given the number of sleeps so far
    std::vector<std::wstring> dependents;    // what EnumDependentServicesW lists
    DWORD enumError = 0;                     // or the error it fails with
    // Counts every call to the played enumeration, failing ones included.
    int enumCalls = 0;
    bool risingCheckPoint = false;  // each status read shows a larger check point, up to +3
    DWORD statusReads = 0;
    DWORD waitHint = 0;  // not 0: every status read shows this wait hint
} g_played;

// Records the duration, then either moves the DWORD clock on (which wraps past 0xFFFFFFFF) or
// really sleeps. The callback runs after that, so the code under test sees its effect at its next
// status read.
VOID WINAPI PlaySleep(DWORD ms)
{
    g_played.sleeps.push_back(ms);
    if (g_played.virtualClock)
        g_played.now += ms;
    else
        SleepEx(ms, FALSE);
    if (g_played.afterSleep)
        g_played.afterSleep(g_played.sleeps.size());
}

// Only the played value is returned. A test that overrides GetTickCount without a virtual clock
// sees a clock that stays still.
DWORD WINAPI PlayTickCount()
{
    return g_played.now;
}

// As Windows lists the active dependents: asked with too small a buffer, the call fails with
// ERROR_MORE_DATA and reports the size needed.
BOOL WINAPI PlayDependents(SC_HANDLE, DWORD, LPENUM_SERVICE_STATUSW buffer, DWORD size, LPDWORD bytesNeeded,
                           LPDWORD count)
{
    ++g_played.enumCalls;
    *count = 0;
    // A played error makes every call fail, before any size is reported.
    if (g_played.enumError != 0) {
        SetLastError(g_played.enumError);
        return FALSE;
    }
    const size_t listed = g_played.dependents.size();
    // One ENUM_SERVICE_STATUSW per name, plus each name with its terminator. For two names of 10
    // characters: 2 * sizeof(ENUM_SERVICE_STATUSW) + 2 * 11 * 2 bytes.
    DWORD needed = static_cast<DWORD>(listed * sizeof(ENUM_SERVICE_STATUSW));
    for (const std::wstring& name : g_played.dependents)
        needed += static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t));
    *bytesNeeded = listed == 0 ? 0 : needed;
    // With no dependents the call succeeds with a count of 0 and a needed size of 0, even with a
    // null buffer.
    if (listed != 0 && (buffer == nullptr || size < needed)) {
        SetLastError(ERROR_MORE_DATA);
        return FALSE;
    }
    // The names follow the array of structures in the same buffer. The service name and display
    // name of each entry point to the same text.
    auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<BYTE*>(buffer) + listed * sizeof(ENUM_SERVICE_STATUSW));
    for (size_t i = 0; i < listed; ++i) {
        const std::wstring& name = g_played.dependents[i];
        std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
        buffer[i].lpServiceName = text;
        buffer[i].lpDisplayName = text;
        // Every listed dependent is shown running and accepting stop, whatever its real state.
        // This is how a test presents a dependent that has already stopped.
        buffer[i].ServiceStatus = {SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
        text += name.size() + 1;
    }
    *count = static_cast<DWORD>(listed);
    return TRUE;
}

using QueryStatusExFunction = BOOL(WINAPI*)(SC_HANDLE, SC_STATUS_TYPE, LPBYTE, DWORD, LPDWORD);
QueryStatusExFunction g_queryStatusEx = nullptr;

// Calls the real QueryServiceStatusEx and then changes what the caller reads. The buffer is
// treated as SERVICE_STATUS_PROCESS, so this covers the SC_STATUS_PROCESS_INFO level.
BOOL WINAPI PlayStatusRead(SC_HANDLE service, SC_STATUS_TYPE level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    BOOL read = g_queryStatusEx(service, level, buffer, size, needed);
    if (read && g_played.waitHint != 0)
        reinterpret_cast<SERVICE_STATUS_PROCESS*>(buffer)->dwWaitHint = g_played.waitHint;
    if (read && g_played.risingCheckPoint) {
        ++g_played.statusReads;
        // With the program's check point of 7, the reads show 8, 9, 10, 10, and so on: the check
        // point rises on the first three reads and then holds.
        reinterpret_cast<SERVICE_STATUS_PROCESS*>(buffer)->dwCheckPoint += std::min<DWORD>(g_played.statusReads, 3);
    }
    return read;
}

class ImagingService : public ::testing::Test {
protected:
    // Reset before and after each test, so callbacks that capture one test's locals never run in
    // the next test.
    void SetUp() override { g_played = Played(); }
    void TearDown() override { g_played = Played(); }
};

std::vector<DWORD> Repeated(size_t count, DWORD ms)
{
    return std::vector<DWORD>(count, ms);
}

// ---- StopImagingService / StartImagingService on the still-image service ------------------
TEST_F(ImagingService, StillImageServiceStopsOnceAndStartsAgain)
{
    // Real calls made before any ledger exists, so they do not appear in g_calls.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(nullptr, manager);
    SC_HANDLE stisvc = OpenServiceW(manager, L"stisvc", SERVICE_ALL_ACCESS);
    ASSERT_NE(nullptr, stisvc) << "no stisvc in this prefix";
    auto state = [stisvc]() {
        SERVICE_STATUS status = {};
        return QueryServiceStatus(stisvc, &status) ? status.dwCurrentState : 0;
    };
    // Kept so that the service can be put back in its state before the test once the test is done.
    const DWORD stateBefore = state();
    if (stateBefore != SERVICE_RUNNING)
        StartServiceW(stisvc, 0, nullptr);
    // Polls every 50 ms for up to kServiceWaitMs until the service runs.
    for (ULONGLONG deadline = GetTickCount64() + kServiceWaitMs; state() != SERVICE_RUNNING && GetTickCount64() < deadline;)
        SleepEx(50, FALSE);
    ASSERT_EQ(static_cast<DWORD>(SERVICE_RUNNING), state());

    {
        // The ledger lives only in this block, so just the calls of the code under test are
        // recorded.
        ServiceLedger ledger;
        ASSERT_TRUE(ledger.active());
        StopImagingService(L"stisvc", 3000);
        EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), state());
        EXPECT_EQ(std::vector<std::wstring>{L"stisvc"}, g_calls.stops);
        EXPECT_TRUE(StillOpen().empty());

        // Stopped already: the state is read and nothing is sent.
        g_calls = ServiceCalls();
        // The second stop has to find the state through a status read and send nothing.
        StopImagingService(L"stisvc", 3000);
        EXPECT_TRUE(g_calls.stops.empty());
        EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), state());
        EXPECT_TRUE(StillOpen().empty());

        // A result code of 0 is expected whenever the service runs at the end.
        EXPECT_EQ(0, StartImagingService(L"stisvc").code) << "false: the service runs at the end";
        EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), state());
        // Running already (the start fails with 1056): still counted as started.
        EXPECT_EQ(0, StartImagingService(L"stisvc").code);
        EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), state());
        EXPECT_TRUE(StillOpen().empty());
    }

    // Only a service that was stopped before is stopped again. Any other starting state leaves it
    // running, as the test found it or started it.
    if (stateBefore == SERVICE_STOPPED) {
        SERVICE_STATUS status = {};
        ControlService(stisvc, SERVICE_CONTROL_STOP, &status);
    }
    CloseServiceHandle(stisvc);
    CloseServiceHandle(manager);
}

// ---- StopImagingService with dependents -------------------------------------------------------
TEST_F(ImagingService, StopStopsActiveDependentsInListedOrderThenTheService)
{
    // The service and both dependents go to running and stopped without a pending phase.
    TestService service(L"VxImg", kAtOnce, kAtOnce);
    ASSERT_TRUE(service.Made());
    // The dependents are declared after the service, so they are destroyed first and their
    // destructors stop and delete them before the service's destructor stops it.
    TestService first(L"VxImgDepA", kAtOnce, kAtOnce, service.Name());
    TestService second(L"VxImgDepB", kAtOnce, kAtOnce, service.Name());
    ASSERT_TRUE(first.Made() && second.Made());
    ASSERT_TRUE(service.Run());
    ASSERT_TRUE(first.Run());
    ASSERT_TRUE(second.Run());
    // Listed in the reverse order of creation, so the expected stop order (second, first, service)
    // shows that the listed order is the one followed.
    g_played.dependents = {second.Name(), first.Name()};
    // Made after the services, so their creation and start are not recorded, and destroyed before
    // their destructors send their own stops.
    ServiceLedger ledger;
    ASSERT_TRUE(ledger.active());
    OVERRIDE_IMPORT(dependents, "advapi32.dll", EnumDependentServicesW, &PlayDependents);

    StopImagingService(service.c_str(), 3000);

    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), second.State());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), first.State());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), service.State());
    EXPECT_EQ((std::vector<std::wstring>{second.Name(), first.Name(), service.Name()}), g_calls.stops);
    // The service itself is opened with the added right to list its dependents; each dependent
    // only needs stop and status rights.
    for (const ServiceCalls::Opened& opened : g_calls.opened) {
        DWORD expected = opened.name == service.Name()
                             ? SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS
                             : SERVICE_STOP | SERVICE_QUERY_STATUS;
        EXPECT_EQ(expected, opened.access) << Narrow(opened.name);
    }
    // Three opens: the service once and each dependent once.
    EXPECT_EQ(3u, g_calls.opened.size());
    EXPECT_TRUE(StillOpen().empty());
}

TEST_F(ImagingService, StopEndsWithoutStoppingTheServiceWhenADependentCannotBeStopped)
{
    struct Case {
        const char* what;
        const wchar_t* dependentStop;  // the dependent's stop mode
        bool dependentRuns;
        DWORD enumError;
    };
    // In the second case the dependent never ran, yet the played list still shows it as running
    // and accepting stop, so its stop control fails.
    const Case cases[] = {
        {"a dependent that accepts no stop control", kRefuseStop, true, 0},
        {"a dependent that has stopped since it was listed", kAtOnce, false, 0},
        {"the dependents cannot be listed", kAtOnce, true, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        TestService service(L"VxImg", kAtOnce, kAtOnce);
        TestService dependent(L"VxImgDep", kAtOnce, c.dependentStop, service.Name());
        ASSERT_TRUE(service.Made() && dependent.Made()) << c.what;
        ASSERT_TRUE(service.Run()) << c.what;
        if (c.dependentRuns) {
            ASSERT_TRUE(dependent.Run()) << c.what;
        }
        // Reset for each case because the fixture only resets around the whole test.
        g_played = Played();
        g_played.dependents = {dependent.Name()};
        g_played.enumError = c.enumError;
        ServiceLedger ledger;
        ASSERT_TRUE(ledger.active());
        OVERRIDE_IMPORT(dependents, "advapi32.dll", EnumDependentServicesW, &PlayDependents);

        StopImagingService(service.c_str(), 3000);

        // In every case the service keeps running and receives no stop control, and all handles
        // are closed.
        EXPECT_EQ(static_cast<DWORD>(SERVICE_RUNNING), service.State()) << c.what;
        EXPECT_EQ(0, std::count(g_calls.stops.begin(), g_calls.stops.end(), service.Name())) << c.what;
        EXPECT_TRUE(StillOpen().empty()) << c.what;
    }
}

TEST_F(ImagingService, StopBudgetCountsFromTheStartAndCoversEveryDependentsWaits)
{
    // Two dependents that stop slowly (wait hint 1000 ms), each released after the given
    // number of waits of the whole operation (0: never).
    struct Case {
        const char* what;
        size_t releaseFirstAfter;
        size_t releaseSecondAfter;
        size_t sleeps;
        std::vector<int> stopped;  // 0, 1: the dependents, 2: the service, in order of stop controls
    };
    const Case cases[] = {
        // 1000, 2000, 3000 are within 3000 ms; after 4000 the stop ends.
        {"the first dependent still stopping after 3000 ms", 0, 0, 4, {0}},
        // The second one's waits count on from the 2000 ms the first one took.
        {"the second dependent still stopping after 3000 ms", 2, 0, 4, {0, 1}},
        {"both stop within 3000 ms", 2, 3, 3, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        TestService service(L"VxImg", kAtOnce, kAtOnce);
        // Stop hint 1000: each dependent reports stop pending with a 1000 ms wait hint until
        // released.
        TestService first(L"VxImgSlowA", kAtOnce, L"1000", service.Name());
        TestService second(L"VxImgSlowB", kAtOnce, L"1000", service.Name());
        ASSERT_TRUE(service.Made() && first.Made() && second.Made()) << c.what;
        ASSERT_TRUE(service.Run() && first.Run() && second.Run()) << c.what;
        const std::wstring names[] = {first.Name(), second.Name(), service.Name()};
        g_played = Played();
        g_played.virtualClock = true;
        // 2048 ms before the DWORD clock wraps. The 3000 ms budget then ends at 952 after the
        // wrap: 0xFFFFF800 + 3000 = 2^32 + 952.
        g_played.now = 0xFFFFF800;  // the budget holds across the clock's wrap too
        g_played.dependents = {first.Name(), second.Name()};
        // At its chosen sleep count a dependent is released and awaited until it has really
        // stopped, so the next status read of the code under test sees it stopped.
        g_played.afterSleep = [&](size_t sleeps) {
            for (TestService* dependent : {&first, &second}) {
                size_t after = dependent == &first ? c.releaseFirstAfter : c.releaseSecondAfter;
                if (sleeps == after) {
                    dependent->Release();
                    dependent->WaitFor(SERVICE_STOPPED);
                }
            }
        };
        ServiceLedger ledger;
        ASSERT_TRUE(ledger.active());
        OVERRIDE_IMPORT(dependents, "advapi32.dll", EnumDependentServicesW, &PlayDependents);
        OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &PlaySleep);
        OVERRIDE_IMPORT(clock, "kernel32.dll", GetTickCount, &PlayTickCount);

        StopImagingService(service.c_str(), 3000);

        // Every wait is the 1000 ms wait hint. Case two: the first dependent stops after 2000 ms,
        // the second waits at 3000 and 4000 ms, and the budget is then over.
        EXPECT_EQ(Repeated(c.sleeps, 1000), g_played.sleeps) << c.what;
        std::vector<std::wstring> stopped;
        for (int index : c.stopped)
            stopped.push_back(names[index]);
        EXPECT_EQ(stopped, g_calls.stops) << c.what;
        // The service is stopped only when the third stop control, the one for the service itself,
        // was sent.
        const bool serviceStopped = c.stopped.size() == 3;
        EXPECT_EQ(static_cast<DWORD>(serviceStopped ? SERVICE_STOPPED : SERVICE_RUNNING), service.State()) << c.what;
        EXPECT_TRUE(StillOpen().empty()) << c.what;
    }
}

TEST_F(ImagingService, StopWaitsForAStopUnderWayPollingWithoutSleepOnAZeroWaitHint)
{
    struct Case {
        const char* what;
        size_t releaseAfterSleep;  // 0: the service stays stop pending
        DWORD budgetMs;
    };
    const Case cases[] = {
        {"the stop completes", 5, 3000},
        {"the budget runs out", 0, 300},
    };
    for (const Case& c : cases) {
        // Stop hint "0": after the stop control the program stays stop pending with a wait hint of
        // 0 until released.
        TestService service(L"VxImgPend", kAtOnce, L"0");
        ASSERT_TRUE(service.Made()) << c.what;
        ASSERT_TRUE(service.Run()) << c.what;
        // The test sends the stop itself, so the code under test finds a stop already under way.
        ASSERT_TRUE(service.Stop()) << c.what;
        ASSERT_TRUE(service.WaitFor(SERVICE_STOP_PENDING)) << c.what;
        g_played = Played();
        if (c.releaseAfterSleep != 0) {
            g_played.afterSleep = [&](size_t sleeps) {
                if (sleeps == c.releaseAfterSleep) {
                    service.Release();
                    service.WaitFor(SERVICE_STOPPED);
                }
            };
        }
        ServiceLedger ledger;
        ASSERT_TRUE(ledger.active());
        OVERRIDE_IMPORT(dependents, "advapi32.dll", EnumDependentServicesW, &PlayDependents);
        OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &PlaySleep);
        // GetTickCount is not overridden here, so the budget runs on the real clock and elapsed
        // time shows when the wait ended.
        ULONGLONG began = GetTickCount64();

        StopImagingService(service.c_str(), c.budgetMs);

        ULONGLONG elapsed = GetTickCount64() - began;
        // All sleeps are 0 ms: with a wait hint of 0 the code under test polls rather than
        // sleeping for a part of the hint.
        EXPECT_EQ(Repeated(g_played.sleeps.size(), 0), g_played.sleeps) << c.what;
        EXPECT_TRUE(g_calls.stops.empty()) << c.what;
        EXPECT_EQ(0, g_played.enumCalls) << c.what << ": a stop under way is not sent again";
        EXPECT_TRUE(StillOpen().empty()) << c.what;
        if (c.releaseAfterSleep != 0) {
            EXPECT_EQ(c.releaseAfterSleep, g_played.sleeps.size()) << c.what;
            EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), service.State()) << c.what;
        } else {
            EXPECT_EQ(static_cast<DWORD>(SERVICE_STOP_PENDING), service.State()) << c.what;
            // The 300 ms budget must have been used up, and the wait must have ended well before
            // 2500 ms.
            EXPECT_GE(elapsed, 300u) << c.what;
            EXPECT_LT(elapsed, 2500u) << c.what;
        }
    }
}

// A stop under way whose wait hint is 0xFFFFFFFF ("no end at all") and that never ends: the
// sleep as reported would never return. It lasts five minutes at most, and then the budget is
// over: where no one sees the run (the console program in session 0), nothing holds it for ever.
TEST_F(ImagingService, AStopPendingWithoutEndIsGivenUpAfterTheLongestWaitHint)
{
    TestService service(L"VxImgEndless", kAtOnce, L"0");
    ASSERT_TRUE(service.Made());
    ASSERT_TRUE(service.Run());
    ASSERT_TRUE(service.Stop());
    ASSERT_TRUE(service.WaitFor(SERVICE_STOP_PENDING));
    g_played = Played();
    g_played.virtualClock = true;
    // Every status read shows this wait hint, while the program's real hint stays 0.
    g_played.waitHint = 0xFFFFFFFF;
    ServiceLedger ledger;
    ASSERT_TRUE(ledger.active());
    OVERRIDE_IMPORT(dependents, "advapi32.dll", EnumDependentServicesW, &PlayDependents);
    OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &PlaySleep);
    OVERRIDE_IMPORT(clock, "kernel32.dll", GetTickCount, &PlayTickCount);
    OVERRIDE_IMPORT(status, "advapi32.dll", QueryServiceStatusEx, &PlayStatusRead);
    // The original is kept so that PlayStatusRead still reads the real status before changing it.
    g_queryStatusEx = status.original<QueryStatusExFunction>();

    StopImagingService(service.c_str(), 3000);

    // A single sleep of 300000 ms, five minutes. After it, the virtual clock is far past the 3000
    // ms budget, so the code under test gives up without a second wait.
    EXPECT_EQ(std::vector<DWORD>{300000}, g_played.sleeps);
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOP_PENDING), service.State());
    EXPECT_TRUE(g_calls.stops.empty());
    EXPECT_TRUE(StillOpen().empty());
}

TEST_F(ImagingService, StopOfAServiceThatCannotBeOpenedSendsNothing)
{
    ServiceLedger ledger;
    ASSERT_TRUE(ledger.active());

    // A unique name that no service has, so the open fails.
    StopImagingService(UniqueName(L"VxImgNone").c_str(), 3000);

    EXPECT_TRUE(g_calls.stops.empty());
    EXPECT_TRUE(StillOpen().empty());
}

// ---- StartImagingService ------------------------------------------------------------------------
TEST_F(ImagingService, StartWaitsWhileTheCheckPointAdvancesWithinTheWaitHint)
{
    struct Case {
        const char* what;
        const wchar_t* waitHint;
        bool risingCheckPoint;
        size_t releaseAfterSleep;  // 0: the service stays start pending
        std::vector<DWORD> sleeps;
        bool result;
        DWORD playedWaitHint;  // not 0: the hint every status read shows
    };
    const Case cases[] = {
        // A tenth of the hint, at least 1000 ms: the third wait passes the 2000 ms hint.
        {"short hint", L"2000", false, 0, Repeated(3, 1000), true},
        {"a tenth of the hint", L"30000", false, 0, Repeated(11, 3000), true},
        {"at most 10000 ms", L"250000", false, 0, Repeated(26, 10000), true},
        // Two advances restart the timer twice: two more waits.
        {"check point advancing", L"2000", true, 0, Repeated(5, 1000), true},
        {"running after two waits", L"2000", false, 2, Repeated(2, 1000), false},
        // "No end at all", and no progress: the hint counts for five minutes, then the wait ends.
        {"a wait hint of 0xFFFFFFFF", L"2000", false, 0, Repeated(31, 10000), true, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        // The start hint comes from the case; the stop mode "-" lets the destructor end the
        // service quickly.
        TestService service(L"VxImgStart", c.waitHint, kAtOnce);
        ASSERT_TRUE(service.Made()) << c.what;
        // Started here and seen start pending: the operation's own start then fails with 1056.
        ASSERT_TRUE(service.Run(true)) << c.what;
        g_played = Played();
        g_played.virtualClock = true;
        // In the advancing case the first read sets the check point, and the next two reads (after
        // sleeps 1 and 2) advance it. The timer restarts at 2000 ms, and the 2000 ms hint is
        // passed at 5000 ms, after the fifth sleep.
        g_played.risingCheckPoint = c.risingCheckPoint;
        g_played.waitHint = c.playedWaitHint;
        if (c.releaseAfterSleep != 0) {
            g_played.afterSleep = [&](size_t sleeps) {
                if (sleeps == c.releaseAfterSleep) {
                    service.Release();
                    service.WaitFor(SERVICE_RUNNING);
                }
            };
        }
        ServiceLedger ledger;
        ASSERT_TRUE(ledger.active());
        OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &PlaySleep);
        OVERRIDE_IMPORT(clock, "kernel32.dll", GetTickCount, &PlayTickCount);
        OVERRIDE_IMPORT(status, "advapi32.dll", QueryServiceStatusEx, &PlayStatusRead);
        g_queryStatusEx = status.original<QueryStatusExFunction>();

        // A nonzero code is expected exactly when the service is still start pending when the wait
        // ends.
        EXPECT_EQ(c.result, (StartImagingService(service.c_str()).code != 0)) << c.what;

        EXPECT_EQ(c.sleeps, g_played.sleeps) << c.what;
        // A released service is running; every other case ends with the service still start
        // pending.
        EXPECT_EQ(static_cast<DWORD>(c.result ? SERVICE_START_PENDING : SERVICE_RUNNING), service.State()) << c.what;
        EXPECT_TRUE(StillOpen().empty()) << c.what;
    }
}

TEST_F(ImagingService, StartOfAServiceThatCannotBeOpenedOrStartedIsFalse)
{
    // Not runnable: its program path names a file that does not exist, so starting it fails and
    // the service stays stopped.
    TestService broken(L"VxImgBroken", kAtOnce, kAtOnce, L"", false);
    ASSERT_TRUE(broken.Made());
    ServiceLedger ledger;
    ASSERT_TRUE(ledger.active());
    OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &PlaySleep);

    // Neither the missing service nor the one that cannot start may lead to any wait; both give
    // code 0.
    EXPECT_EQ(0, StartImagingService(UniqueName(L"VxImgNone").c_str()).code);
    EXPECT_EQ(0, StartImagingService(broken.c_str()).code);

    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), broken.State());
    EXPECT_TRUE(g_played.sleeps.empty());
    EXPECT_TRUE(StillOpen().empty());
}

// Opens only with connect and change-config rights, and sets just the start type to disabled.
// Returns true only when that change succeeded, and closes whatever it opened.
bool DisableService(const std::wstring& name)
{
    bool disabled = false;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, name.c_str(), SERVICE_CHANGE_CONFIG) : nullptr;
    if (service)
        disabled = ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != FALSE;
    if (service)
        CloseServiceHandle(service);
    if (manager)
        CloseServiceHandle(manager);
    return disabled;
}

TEST_F(ImagingService, AStartThatFailsForAPassingReasonIsAskedAgainAndAServiceLeftStoppedIsTraced)
{
    struct Case {
        const char* what;
        int startsTimingOut;
        bool disabled;
        int requests;
        bool running;
        bool result;        // true: read, and not running at the end
        DWORD tracedError;  // 0: no trace line
    };
    const Case cases[] = {
        {"the first start times out", 1, false, 2, true, false, 0},
        {"every start times out", 5, false, 2, false, true, ERROR_SERVICE_REQUEST_TIMEOUT},
        // A refused start reads no status: the result stays false, the trace tells.
        {"disabled: asked once", 0, true, 1, false, false, ERROR_SERVICE_DISABLED},
    };
    for (const Case& c : cases) {
        TestService service(L"VxImgAgain", kAtOnce, kAtOnce);
        ASSERT_TRUE(service.Made()) << c.what;
        if (c.disabled) {
            ASSERT_TRUE(DisableService(service.Name())) << c.what;
        }
        TraceRecorder trace;
        // The case's count of starts that time out is handed to TimingOutStarts, and Requests is
        // compared with the number of start requests expected.
        TimingOutStarts starts(c.startsTimingOut);
        ASSERT_TRUE(starts.active());

        EXPECT_EQ(c.result, (StartImagingService(service.c_str()).code != 0)) << c.what;

        EXPECT_EQ(c.requests, starts.Requests()) << c.what;
        EXPECT_EQ(static_cast<DWORD>(c.running ? SERVICE_RUNNING : SERVICE_STOPPED), service.State()) << c.what;
        // The line names the service and the error. With tracedError 0, the line with error 0 must
        // not appear.
        std::wstring line = L"The service " + service.Name() + L" is not running after its start, error " +
                            std::to_wstring(c.tracedError);
        EXPECT_EQ(c.tracedError != 0, trace.Contains(line)) << c.what;
    }
}

// ---- IsNative64BitSystem ------------------------------------------------------------------------
using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);
// The real GetProcAddress, reached for every lookup except the one played below.
GetProcAddressFunction g_getProcAddress = nullptr;
bool g_nativeInfoMissing = false;
WORD g_playedArchitecture = 0;

// Zero-fills the whole structure, then sets only the played architecture.
void WINAPI PlayNativeSystemInfo(LPSYSTEM_INFO info)
{
    *info = SYSTEM_INFO();
    info->wProcessorArchitecture = g_playedArchitecture;
}

FARPROC WINAPI PlayNativeInfoEntryPoint(HMODULE module, LPCSTR name)
{
    // Values up to 0xFFFF are ordinals, not pointers to names, so only real names are compared.
    if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && std::strcmp(name, "GetNativeSystemInfo") == 0) {
        if (g_nativeInfoMissing) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        // The lookup returns the played function, so the code under test reads the played
        // architecture.
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&PlayNativeSystemInfo));
    }
    return g_getProcAddress(module, name);
}

TEST(NativeSystem, IsSixtyFourBitOnThisPrefixAndOnlyForX64AndItanium)
{
    // Checked before the override, against the real system of the prefix.
    EXPECT_TRUE(IsNative64BitSystem());

    struct Case {
        const char* what;
        bool missing;
        WORD architecture;
        bool native64;
    };
    const Case cases[] = {
        {"x64", false, PROCESSOR_ARCHITECTURE_AMD64, true},
        {"Itanium", false, PROCESSOR_ARCHITECTURE_IA64, true},
        {"x86", false, PROCESSOR_ARCHITECTURE_INTEL, false},
        {"ARM64", false, PROCESSOR_ARCHITECTURE_ARM64, false},
        {"entry point missing", true, PROCESSOR_ARCHITECTURE_AMD64, false},
    };
    // The override stays in force for all cases below.
    OVERRIDE_IMPORT(entryPoint, "kernel32.dll", GetProcAddress, &PlayNativeInfoEntryPoint);
    g_getProcAddress = entryPoint.original<GetProcAddressFunction>();
    for (const Case& c : cases) {
        g_nativeInfoMissing = c.missing;
        g_playedArchitecture = c.architecture;
        EXPECT_EQ(c.native64, IsNative64BitSystem()) << c.what;
    }
    // Restored so that a later test finds the entry point again.
    g_nativeInfoMissing = false;
}

// ---- TWAIN files ---------------------------------------------------------------------------------
const wchar_t kTwainDeletedLine[] = L"Delete the TWAIN file:";

// TWAIN data sources in folders of this test under twain_32 and twain_64 of the Windows
// folder; texts are written as the setup description names them, from the drive on.
class TwainFiles : public ::testing::Test {
protected:
    // drive_ is the first two characters of the Windows folder, for example "C:" from
    // "C:\\windows". Twain folders that did not exist are remembered, so TearDown removes only
    // those.
    void SetUp() override
    {
        windows_ = WindowsFolder();
        // More than two characters, so both the drive and the path after it are non-empty.
        ASSERT_GT(windows_.size(), 2u);
        drive_ = windows_.substr(0, 2);
        suite_ = UniqueName(L"VxTwain");
        for (const wchar_t* twain : {L"\\twain_32", L"\\twain_64"}) {
            if (!FolderExists(windows_ + twain))
                madeTwainFolders_.push_back(windows_ + twain);
        }
        ASSERT_TRUE(MakeFolders(Full(Folder32())));
        ASSERT_TRUE(MakeFolders(Full(Folder64())));
    }

    // Removes the test's folders and any twain folder it created, deletes the setup file beside
    // the executable, and loads the setup description again, so later tests do not see the one a
    // test loaded.
    void TearDown() override
    {
        RemoveTree(Full(Folder32()));
        RemoveTree(Full(Folder64()));
        for (const std::wstring& folder : madeTwainFolders_)
            RemoveDirectoryW(folder.c_str());  // only when nothing else was put there meanwhile
        DeleteFileW((ExecutableFolder() + kSetupFileName).c_str());
        LoadSetupDescription();
    }

    // Folders without the drive, as the setup description writes them.
    std::wstring Folder32() const { return windows_.substr(2) + L"\\twain_32\\" + suite_; }
    std::wstring Folder64() const { return windows_.substr(2) + L"\\twain_64\\" + suite_; }
    // Puts the drive back in front of a path written without it.
    std::wstring Full(const std::wstring& withoutDrive) const { return drive_ + withoutDrive; }

    // Creates each parent folder first, then writes a small file.
    void MakeFiles(const std::vector<std::wstring>& withoutDrive)
    {
        for (const std::wstring& file : withoutDrive) {
            // Everything before the last backslash is the folder.
            MakeFolders(Full(file.substr(0, file.rfind(L'\\'))));
            ASSERT_TRUE(WriteTextFile(Full(file), "twain")) << Narrow(file);
        }
    }

    std::wstring windows_;
    std::wstring drive_;
    std::wstring suite_;
    std::vector<std::wstring> madeTwainFolders_;
    TraceRecorder trace_;
};

// The lines from the first one that the TWAIN deletion wrote.
std::vector<std::wstring> LinesFrom(const std::vector<std::wstring>& lines, const std::wstring& first)
{
    auto at = std::find(lines.begin(), lines.end(), first);
    return std::vector<std::wstring>(at, lines.end());
}

TEST_F(TwainFiles, ByVersionDeletesTheSourcesTiedToTheRunningFamilysDestinations)
{
    wchar_t family[16] = {};
    GetOsFamilyTag(family, 16);
    const std::string running = Narrow(family);
    // Whichever family is running, the other one gets a section with the OLD destination, so a
    // destination listed only for another family is present in the description.
    const std::string other = running == Narrow(kFamilyTagXp) ? Narrow(kFamilyTagNt6) : Narrow(kFamilyTagXp);
    const std::string dst32 = Narrow(Folder32());
    const std::string dst64 = Narrow(Folder64());
    // As the results show, only the file name after the last backslash of a source is used:
    // Twain\\VxScan.ds goes from the T32 folder as VxScan.ds.
    ASSERT_TRUE(LoadSetupDescriptionWith(
        "<TwainVer>"
        "<" + other + "><DstName ID=\"OLD\">" + dst32 + "\\old</DstName></" + other + ">"
        "<" + running + ">"
        "<DstName ID=\"T32\">" + dst32 + "</DstName>"
        "<DstName ID=\"T64\">" + dst64 + "</DstName>"
        "</" + running + ">"
        "<sourcefile Dst=\"T32\">Twain\\VxScan.ds</sourcefile>"
        "<sourcefile Dst=\"T64\">Twain\\x64\\VxScan64.ds</sourcefile>"
        "<sourcefile Dst=\"OLD\">Twain\\VxScan.ds</sourcefile>"
        "<sourcefile Dst=\"T64\">VxMissing.dll</sourcefile>"
        "</TwainVer>"));
    // Each name is also placed under the other destination, where it must stay because it is tied
    // to one destination only.
    MakeFiles({Folder32() + L"\\VxScan.ds", Folder64() + L"\\VxScan64.ds", Folder32() + L"\\VxScan64.ds",
               Folder64() + L"\\VxScan.ds", Folder32() + L"\\old\\VxScan.ds"});

    DeleteTwainFilesByVersion();

    EXPECT_FALSE(FileExists(Full(Folder32() + L"\\VxScan.ds")));
    EXPECT_FALSE(FileExists(Full(Folder64() + L"\\VxScan64.ds")));
    EXPECT_TRUE(FileExists(Full(Folder32() + L"\\VxScan64.ds"))) << "tied to the other destination";
    EXPECT_TRUE(FileExists(Full(Folder64() + L"\\VxScan.ds"))) << "tied to the other destination";
    EXPECT_TRUE(FileExists(Full(Folder32() + L"\\old\\VxScan.ds"))) << "listed for the other family";
    // Every listed path is traced after its deletion, also a file that was not there.
    const std::vector<std::wstring> expected = {
        kTwainDeletedLine, Full(Folder32() + L"\\VxScan.ds"),
        kTwainDeletedLine, Full(Folder64() + L"\\VxScan64.ds"),
        kTwainDeletedLine, Full(Folder64() + L"\\VxMissing.dll"),
    };
    EXPECT_EQ(expected, LinesFrom(trace_.Lines(), kTwainDeletedLine));
}

TEST_F(TwainFiles, AllListedSourcesGoFromEveryDestinationWhereTheyExist)
{
    // These destinations end with a backslash, unlike the ones in the test above.
    const std::string dst32 = Narrow(Folder32());
    const std::string dst64 = Narrow(Folder64());
    ASSERT_TRUE(LoadSetupDescriptionWith(
        "<TwainFile>"
        "<DstName>" + dst32 + "\\</DstName>"
        "<DstName>" + dst64 + "\\</DstName>"
        "<sourcefile>Twain\\VxScan.ds</sourcefile>"
        "<sourcefile>Twain\\x64\\VxScanUI.dll</sourcefile>"
        "<sourcefile>VxScan.ini</sourcefile>"
        "</TwainFile>"));
    // Five of the six pairs exist; a neighbour that is not listed; a read-only file stays.
    MakeFiles({Folder32() + L"\\VxScan.ds", Folder32() + L"\\VxScanUI.dll", Folder32() + L"\\VxScan.ini",
               Folder64() + L"\\VxScan.ds", Folder64() + L"\\VxScanUI.dll", Folder32() + L"\\VxOther.ds"});
    const std::wstring readOnly = Full(Folder64() + L"\\VxScanUI.dll");
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));

    // Every listed source is tried against every destination.
    DeleteTwainFiles();

    EXPECT_FALSE(FileExists(Full(Folder32() + L"\\VxScan.ds")));
    EXPECT_FALSE(FileExists(Full(Folder32() + L"\\VxScanUI.dll")));
    EXPECT_FALSE(FileExists(Full(Folder32() + L"\\VxScan.ini")));
    EXPECT_FALSE(FileExists(Full(Folder64() + L"\\VxScan.ds")));
    EXPECT_TRUE(FileExists(readOnly)) << "attributes are left as they are";
    EXPECT_TRUE(FileExists(Full(Folder32() + L"\\VxOther.ds")));
    const std::vector<std::wstring> expected = {
        Full(Folder32() + L"\\VxScan.ds"), Full(Folder32() + L"\\VxScanUI.dll"), Full(Folder32() + L"\\VxScan.ini"),
        Full(Folder64() + L"\\VxScan.ds"), Full(Folder64() + L"\\VxScanUI.dll"),
    };
    // The order is destination by destination, then sources in listed order. The missing pair
    // (VxScan.ini under the 64-bit folder) gives no line, while the read-only file that stays
    // still gives one.
    EXPECT_EQ(expected, trace_.Lines());
    // The attribute is cleared before TearDown removes the folder.
    SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(TwainFiles, APathThatDoesNotFitWholeIsNotDeleted)
{
    // Cut to 1023 characters, the listed path would name an existing data source (Windows reads
    // a run of backslashes as one).
    const std::wstring name = L"VxScan.ds";
    std::wstring destination = Folder32() + L"\\";
    // Pads with backslashes until drive, destination and name add up to 1023 characters; with the
    // listed ".old" name the whole path is four characters longer.
    while (drive_.size() + destination.size() + name.size() < 1023)
        destination += L"\\";
    MakeFiles({Folder32() + L"\\" + name});
    const std::wstring cut = Full(destination + name);
    // The cut path names the data source, and its traced form is this 1023-character cut, not the
    // whole path.
    ASSERT_EQ(cut.size(), 1023u);
    ASSERT_TRUE(FileExists(cut)) << "the cut path names the data source";
    ASSERT_TRUE(LoadSetupDescriptionWith("<TwainFile><DstName>" + Narrow(destination) + "</DstName>"
                                         "<sourcefile>Twain\\" + Narrow(name) + ".old</sourcefile></TwainFile>"));

    DeleteTwainFiles();

    EXPECT_TRUE(FileExists(Full(Folder32() + L"\\" + name)));
    EXPECT_EQ(trace_.Lines(), (std::vector<std::wstring>{L"Not deleted, the TWAIN file path is too long:", cut}));
}

// Destinations that climb or leave the drive's root, and file names with folders of their own,
// would name another vendor's data source: such pairs are passed over.
TEST_F(TwainFiles, DestinationsAndNamesThatLeaveTheirFolderAreRefused)
{
    // A sibling folder whose name is the suite's name plus "Other", under the same twain_32
    // folder.
    const std::wstring neighbour = windows_.substr(2) + L"\\twain_32\\" + suite_ + L"Other";
    const std::wstring neighbourFile = neighbour + L"\\other.ds";
    MakeFiles({Folder32() + L"\\VxScan.ds", neighbourFile});
    // Three ways to reach the sibling: climbing with backslashes, climbing with forward slashes,
    // and a full path with the drive.
    const std::string up = Narrow(Folder32()) + "\\..\\" + Narrow(suite_) + "Other\\";
    const std::string slashUp = Narrow(Folder32()) + "/../" + Narrow(suite_) + "Other/";
    const std::string drive = Narrow(Full(neighbour)) + "\\";
    ASSERT_TRUE(LoadSetupDescriptionWith(
        "<TwainFile>"
        "<DstName>" + up + "</DstName><DstName>" + slashUp + "</DstName><DstName>" + drive + "</DstName>"
        "<DstName>" + Narrow(Folder32()) + "\\</DstName>"
        "<sourcefile>Twain\\other.ds</sourcefile>"
        "<sourcefile>Twain\\../" + Narrow(suite_) + "Other/other.ds</sourcefile>"
        "<sourcefile>..</sourcefile>"
        "<sourcefile>Twain\\VxScan.ds</sourcefile>"
        "</TwainFile>"));

    DeleteTwainFiles();

    EXPECT_TRUE(FileExists(Full(neighbourFile)));
    EXPECT_FALSE(FileExists(Full(Folder32() + L"\\VxScan.ds")));
    const std::vector<std::wstring>& lines = trace_.Lines();
    // 3 refused destinations times 4 sources gives 12, plus 2 names refused under the good
    // destination: a name with its own folders and "..".
    EXPECT_EQ(3 * 4 + 2, std::count(lines.begin(), lines.end(),
                                    std::wstring(L"Not deleted, the TWAIN destination or file name leaves its folder:")));
    // The sibling is removed here, because TearDown removes only the test's two folders.
    RemoveTree(Full(neighbour));
}

// ---- DeleteScannerRegistryEntries -------------------------------------------------------------
class ScannerRegistry : public ::testing::Test {
protected:
    // ScannerFlag is saved and restored, because the cases set it.
    void SetUp() override { CopyText(savedFlag_, ScannerFlag); }
    void TearDown() override
    {
        CopyText(ScannerFlag, savedFlag_);
        for (const std::wstring& key : made_)
            DeleteKeyTree(HKEY_LOCAL_MACHINE, key);
    }

    // Both views' keys are registered for deletion in TearDown, whether or not the test creates
    // them.
    std::wstring Model(const wchar_t* stem)
    {
        std::wstring model = UniqueName(stem);
        made_.push_back(L"Software\\" + model);
        made_.push_back(L"SOFTWARE\\Wow6432Node\\" + model);
        return model;
    }

    // The model's key with the three scanner entries as subkeys and values, and neighbours.
    void MakeModelKey(const std::wstring& model)
    {
        const std::wstring key = L"Software\\" + model;
        for (const wchar_t* name : {L"Printer", L"Scanner", L"Scantool", L"Fax"}) {
            ASSERT_TRUE(CreateKeyWithValue(HKEY_LOCAL_MACHINE, key + L"\\" + name));
            ASSERT_TRUE(CreateKeyWithValue(HKEY_LOCAL_MACHINE, key, name, L"1"));
        }
    }

    wchar_t savedFlag_[256] = {};
    std::vector<std::wstring> made_;
};

TEST_F(ScannerRegistry, RemovesTheThreeEntriesAsSubkeysAndValuesAndLeavesNeighbours)
{
    CopyText(ScannerFlag, L"1");
    const std::wstring model = Model(L"Vellix MF-3300 ");
    const std::wstring key = L"Software\\" + model;
    MakeModelKey(model);
    // Gives the Scanner subkey a subkey of its own.
    ASSERT_TRUE(CreateKeyWithValue(HKEY_LOCAL_MACHINE, key + L"\\Scanner\\Profiles"));

    EXPECT_EQ(0, DeleteScannerRegistryEntries(model.c_str()).code);

    for (const wchar_t* name : {L"Printer", L"Scanner", L"Scantool"})
        EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, key, name)) << Narrow(name);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key + L"\\Printer"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key + L"\\Scantool"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key + L"\\Scanner\\Profiles")) << "a subkey with subkeys stays";
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key + L"\\Fax"));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, key, L"Fax"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, key));
}

TEST_F(ScannerRegistry, ThirtyTwoBitViewKeyGoesOnlyOnSixtyFourBitWindowsWithTheScannerFlag)
{
    struct Case {
        const char* what;
        const wchar_t* flag;
        bool native64;
        bool wowKeyHasSubkey;
        bool modelKey;  // the model's key exists in the 64-bit view
        int result;
        bool wowKeyGone;
    };
    // Only flag "1" exactly, on a 64-bit system, removes the 32-bit view key, and only when that
    // key has no subkey. A missing key in the 64-bit view gives code 3, but the 32-bit view key
    // still goes.
    const Case cases[] = {
        {"64-bit, flag 1", L"1", true, false, true, 0, true},
        {"64-bit, flag 1, no key in the 64-bit view", L"1", true, false, false, 3, true},
        {"64-bit, flag 1, the key has a subkey", L"1", true, true, true, 0, false},
        {"64-bit, flag 0", L"0", true, false, true, 0, false},
        {"64-bit, flag \"1 \"", L"1 ", true, false, true, 0, false},
        {"32-bit", L"1", false, false, true, 0, false},
    };
    // IsNative64BitSystem finds GetNativeSystemInfo through GetProcAddress, so the played
    // architecture decides which case runs.
    OVERRIDE_IMPORT(entryPoint, "kernel32.dll", GetProcAddress, &PlayNativeInfoEntryPoint);
    g_getProcAddress = entryPoint.original<GetProcAddressFunction>();
    for (const Case& c : cases) {
        CopyText(ScannerFlag, c.flag);
        g_playedArchitecture = c.native64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
        // A fresh model for each case, so no case finds keys left by another.
        const std::wstring model = Model(L"Vellix LX-2100 ");
        const std::wstring wowKey = L"SOFTWARE\\Wow6432Node\\" + model;
        ASSERT_TRUE(CreateKeyWithValue(HKEY_LOCAL_MACHINE, wowKey, L"Scanner", L"1")) << c.what;
        if (c.wowKeyHasSubkey) {
            ASSERT_TRUE(CreateKeyWithValue(HKEY_LOCAL_MACHINE, wowKey + L"\\Printer")) << c.what;
        }
        if (c.modelKey)
            MakeModelKey(model);

        EXPECT_EQ(c.result, DeleteScannerRegistryEntries(model.c_str()).code) << c.what;

        EXPECT_EQ(!c.wowKeyGone, KeyExists(HKEY_LOCAL_MACHINE, wowKey)) << c.what;
        if (c.modelKey) {
            EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + model + L"\\Printer")) << c.what;
        }
    }
}

TEST_F(ScannerRegistry, ModelNamesThatGiveNoWholeKeyPathChangeNothing)
{
    CopyText(ScannerFlag, L"1");
    // An empty or null model name gives code 3 and changes nothing.
    EXPECT_EQ(3, DeleteScannerRegistryEntries(L"").code);
    EXPECT_EQ(3, DeleteScannerRegistryEntries(nullptr).code);

    // Every name the model list can hold (up to 127 characters) is taken whole; a longer one,
    // which no model of the list has, is not cut to the name of another key.
    const std::wstring stem = Model(L"VxLong");
    // Padded with 'x' to exactly 127 characters.
    const std::wstring fits = stem + std::wstring(127 - stem.size(), L'x');
    // 128 characters; if cut to 127 it would name the key of fits.
    const std::wstring tooLong = fits + L"y";
    // Added so that TearDown deletes these keys too.
    made_.push_back(L"Software\\" + fits);
    made_.push_back(L"Software\\" + tooLong);
    MakeModelKey(fits);
    MakeModelKey(tooLong);

    // The name that is too long is refused whole: neither its own keys nor those of fits are
    // touched.
    EXPECT_EQ(3, DeleteScannerRegistryEntries(tooLong.c_str()).code);
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + fits + L"\\Printer"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + tooLong + L"\\Printer"));
    EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, L"Software\\" + fits, L"Scanner"));

    // The 127-character name is taken whole, and only its own key loses the entries.
    EXPECT_EQ(0, DeleteScannerRegistryEntries(fits.c_str()).code);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + fits + L"\\Printer"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\" + tooLong + L"\\Printer"));
}

}  // namespace
