// Printer queues on real queues of the prefix: drivers named like suite models and queues
// under names unique to this process are made with the spooler, the operation runs, and the
// queues that remain are looked at. The printer-UI command is the stand-in printui.dll, which
// really deletes the named queue. Overrides play Wine's gaps (jobs), the faults, and the waits.
#include "print/printer_queues.h"
#include "test_devices.h"
#include "test_queues.h"
#include "setup_writer.h"

#include "base/bounded_text.h"
#include "app/suite_values.h"
#include "import_override.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "trace_recorder.h"
#include "ui/wizard_state.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <initguid.h>  // the device class GUIDs are defined in this file
#include <devguid.h>
#include <setupapi.h>
#include <winspool.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The trace line the tests expect each time the spooler is asked to delete a queue, whether or not
// that deletion succeeds. Counting it shows how many queues were opened and reached the deletion
// step.
const wchar_t kDeletePrinterLine[] = L" ====  DeletePrinter..... ==== ";
// The trace line the tests expect when a non-empty printer name cannot be placed whole between the
// command's quotes. An empty name gives neither a start nor this line.
const wchar_t kPrinterUiRefusedLine[] =
    L"The printer-UI command was not started: the printer name does not fit between its quotes";
// The value ConfigFlags is expected to return for a device after a single removal has marked it.
// MakeDevice resets the flags to 0 between cases.
constexpr long long kReinstall = 0x20;  // CONFIGFLAG_REINSTALL

// ---- printer handles opened by the code under test, each of which must be closed ---------
using OpenPrinterFunction = BOOL(WINAPI*)(LPWSTR, LPHANDLE, LPPRINTER_DEFAULTSW);
using ClosePrinterFunction = BOOL(WINAPI*)(HANDLE);

// One record for each OpenPrinterW call, refused calls included. A null name is stored as
// "(null)". The tests use these records to check that listing opens with defaults asking full
// access, and that counting jobs opens with no defaults at all.
struct OpenRequest {
    std::wstring name;
    bool withDefaults;
    ACCESS_MASK access;
};

// The real entry points, taken from the overrides so that the hooks can call through to the
// spooler.
OpenPrinterFunction g_openPrinter = nullptr;
ClosePrinterFunction g_closePrinter = nullptr;
// Handles opened through the hook and not yet closed. TearDown expects this list to be empty, so
// every successful open by the code under test must be matched by a ClosePrinter.
std::vector<HANDLE> g_openPrinters;
std::vector<OpenRequest> g_openRequests;
// The name is compared exactly, so letter case matters. An empty value turns the refusal off.
std::wstring g_refusedQueue;  // a queue that cannot be opened

// Each call is recorded before anything else, so refused and failing opens are counted too. A
// refused name fails with ERROR_ACCESS_DENIED and never reaches the spooler. Only a successful
// real open adds its handle to the ledger.
BOOL WINAPI RecordOpenPrinter(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults)
{
    g_openRequests.push_back({name ? name : L"(null)", defaults != nullptr, defaults ? defaults->DesiredAccess : 0});
    if (name != nullptr && !g_refusedQueue.empty() && g_refusedQueue == name) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The real call runs with the same arguments, so the queue is really opened.
    BOOL opened = g_openPrinter(name, printer, defaults);
    if (opened)
        g_openPrinters.push_back(*printer);
    return opened;
}

// Every copy of the handle is removed from the ledger before the close is passed on. A handle the
// ledger never saw is still passed on.
BOOL WINAPI RecordClosePrinter(HANDLE printer)
{
    // Erase-remove drops all equal entries in one step.
    g_openPrinters.erase(std::remove(g_openPrinters.begin(), g_openPrinters.end(), printer), g_openPrinters.end());
    return g_closePrinter(printer);
}

// Puts both printer overrides in place for the whole life of a fixture. The members are
// constructed before the constructor body runs, so the originals can be read from them there.
// active() is false when either override failed to install, and SetUp stops the test in that case.
class PrinterHandleLedger {
public:
    PrinterHandleLedger()
        : open_("winspool.drv", "OpenPrinterW", reinterpret_cast<const void*>(&RecordOpenPrinter)),
          close_("winspool.drv", "ClosePrinter", reinterpret_cast<const void*>(&RecordClosePrinter))
    {
        // The shared records are cleared here because globals outlive each test.
        g_openPrinters.clear();
        g_openRequests.clear();
        g_refusedQueue.clear();
        g_openPrinter = open_.original<OpenPrinterFunction>();
        g_closePrinter = close_.original<ClosePrinterFunction>();
    }
    bool active() const { return open_.active() && close_.active(); }

private:
    ImportOverride open_;
    ImportOverride close_;
};

// ---- program starts: recorded, and passed on or refused ----------------------------------
using CreateProcessFunction = BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                            LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
// One record for each CreateProcessW call. A null argument is stored as "(null)".
struct Start {
    std::wstring application;
    std::wstring commandLine;
};
CreateProcessFunction g_createProcess = nullptr;
std::vector<Start> g_starts;
// When true, every start fails without running anything.
bool g_refuseStarts = false;

// Every start is recorded, whether it is refused or passed on. A refusal fails with
// ERROR_FILE_NOT_FOUND. The single-removal test expects the chosen queue to go by the spooler's
// own deletion in that case.
BOOL WINAPI RecordCreateProcess(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                                LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process)
{
    g_starts.push_back({application ? application : L"(null)", commandLine ? commandLine : L"(null)"});
    if (g_refuseStarts) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return g_createProcess(application, commandLine, processAttributes, threadAttributes, inherit, flags, environment,
                           folder, startup, process);
}

// Installs the CreateProcessW override for one scope. It clears earlier starts and sets the
// refusal mode. It also stores the original in g_createProcess, a global that StartSuspended
// shares.
class StartRecorder {
public:
    explicit StartRecorder(bool refuse)
        : override_("kernel32.dll", "CreateProcessW", reinterpret_cast<const void*>(&RecordCreateProcess))
    {
        g_starts.clear();
        g_refuseStarts = refuse;
        g_createProcess = override_.original<CreateProcessFunction>();
    }
    bool active() const { return override_.active(); }

private:
    ImportOverride override_;
};

// The command line the code under test is expected to build. The printer name is put between
// double quotes as it stands, so a name containing a quote could not be handed on whole.
std::wstring PrinterUiCommandLine(const std::wstring& printerName)
{
    return L"rundll32.exe printui.dll,PrintUIEntry /dl /n \"" + printerName + L"\"";
}

// The same command with its quiet switch: no message of the command may wait for an answer.
std::wstring QuietPrinterUiCommandLine(const std::wstring& printerName)
{
    return L"rundll32.exe printui.dll,PrintUIEntry /dl /q /n \"" + printerName + L"\"";
}

// ---- other faults and records ---------------------------------------------------------------
BOOL WINAPI RefuseDeletePrinter(HANDLE)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

using DeleteDriverFunction = BOOL(WINAPI*)(LPWSTR, LPWSTR, LPWSTR, DWORD, DWORD);
DeleteDriverFunction g_deleteDriver = nullptr;
// The version and flags are written in decimal. For example, flags 1 and version 0 give
// "<driver>|1|0".
std::vector<std::wstring> g_driverDeletions;  // "<driver>|<flags>|<version>", server and environment null

// Records each driver deletion, then always passes it on so the driver really goes. A call with a
// server, an environment or a null driver is recorded as "(unexpected arguments)" instead of by
// name.
BOOL WINAPI RecordDeleteDriver(LPWSTR server, LPWSTR environment, LPWSTR driver, DWORD flags, DWORD version)
{
    if (server == nullptr && environment == nullptr && driver != nullptr)
        g_driverDeletions.push_back(std::wstring(driver) + L"|" + std::to_wstring(flags) + L"|" +
                                    std::to_wstring(version));
    else
        g_driverDeletions.push_back(L"(unexpected arguments)");
    return g_deleteDriver(server, environment, driver, flags, version);
}

// Waits are recorded instead of waited; the progress posted before each wait is collected then.
std::vector<std::wstring> g_events;
// The message-only window created by SinglePrinterRemoval, and null otherwise. With null,
// PeekMessageW takes messages for any window of this thread.
HWND g_progressWindow = nullptr;

// Drains only WM_UNINSTALL_PROGRESS messages, leaving other traffic alone. A position report
// becomes "progress <lParam>". Any other kind is recorded with its wParam, so that an unexpected
// report shows up in the event list.
void CollectProgress()
{
    MSG message = {};
    while (PeekMessageW(&message, g_progressWindow, WM_UNINSTALL_PROGRESS, WM_UNINSTALL_PROGRESS, PM_REMOVE)) {
        if (message.wParam == UNINSTALL_PROGRESS_POSITION)
            g_events.push_back(L"progress " + std::to_wstring(message.lParam));
        else
            g_events.push_back(L"other report " + std::to_wstring(message.wParam));
    }
}

// Returns at once instead of waiting. Progress is collected before the wait is recorded, so the
// order in g_events shows which reports were posted before each wait.
void WINAPI RecordSleep(DWORD milliseconds)
{
    CollectProgress();
    g_events.push_back(L"wait " + std::to_wstring(milliseconds));
}

// ---- jobs as a busy queue reports them (Wine reports none) ---------------------------------
using GetPrinterFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD);
GetPrinterFunction g_getPrinter = nullptr;
DWORD g_reportedJobs = 0;
// Checked before the real call, so a failing read never reaches the spooler.
DWORD g_getPrinterError = 0;  // non-zero: GetPrinterW fails with it

// After a successful level-2 read into a buffer, the job count is overwritten with g_reportedJobs,
// so an idle queue reads as busy. Size queries with a null buffer pass through untouched.
BOOL WINAPI PlayGetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    if (g_getPrinterError != 0) {
        SetLastError(g_getPrinterError);
        return FALSE;
    }
    BOOL read = g_getPrinter(printer, level, buffer, size, needed);
    if (read && level == 2 && buffer != nullptr)
        reinterpret_cast<PRINTER_INFO_2W*>(buffer)->cJobs = g_reportedJobs;
    return read;
}

// One record for each EnumJobsW call. zeroFilled is true when the buffer is null or all of its
// bytes are zero. The tests expect the code to hand over a cleared buffer.
struct JobRequest {
    DWORD firstJob;
    DWORD jobCount;
    DWORD level;
    DWORD size;
    bool zeroFilled;
};
std::vector<JobRequest> g_jobRequests;
// How many jobs the played queue holds.
DWORD g_queuedJobs = 0;
DWORD g_enumJobsError = 0;  // non-zero: EnumJobsW fails with it

// Never reaches the spooler. *returned is set to 0 before any fault, and *needed is left unwritten
// on a fault. For example, jobCount 3 with 3 queued needs 3 × sizeof(JOB_INFO_2W). A size-0 call
// fails with ERROR_INSUFFICIENT_BUFFER, and a call with that size then returns 3.
BOOL WINAPI PlayEnumJobs(HANDLE, DWORD firstJob, DWORD jobCount, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                         LPDWORD returned)
{
    bool zeroFilled = buffer == nullptr || std::all_of(buffer, buffer + size, [](BYTE b) { return b == 0; });
    g_jobRequests.push_back({firstJob, jobCount, level, size, zeroFilled});
    *returned = 0;
    if (g_enumJobsError != 0) {
        SetLastError(g_enumJobsError);
        return FALSE;
    }
    // Asking for fewer jobs than are queued caps both the size needed and the count returned.
    DWORD jobs = std::min(jobCount, g_queuedJobs);
    *needed = jobs * static_cast<DWORD>(sizeof(JOB_INFO_2W));
    if (size < *needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *returned = jobs;
    return TRUE;
}

// ---- queues and devices ---------------------------------------------------------------------
SuiteModel Model(const std::wstring& name)
{
    SuiteModel model = {};
    CopyText(model.type, L"Printer");
    CopyText(model.name, name.c_str());
    return model;
}

// Local queues with drivers of their own, all removed again by the fixture; the suffix makes
// every name unique to this test.
class PrinterQueues : public ::testing::Test {
protected:
    // Stops at once when the printer imports cannot be overridden, because every later check
    // relies on the ledger.
    void SetUp() override
    {
        ASSERT_TRUE(ledger_.active()) << "the printer calls are not imported";
        // With the time too: a run that was killed may have left names of a reused process ID.
        suffix_ = UniqueName(L"") + L"t" + std::to_wstring(GetTickCount64() % 1000000);
        // Saved here and restored in TearDown, because one test overwrites the scanner flag.
        CopyText(savedScannerFlag_, ScannerFlag);
        // The three driver file names carry the suffix, so TearDown can find the spooler's copies
        // and delete them by name.
        for (int i = 0; i < 3; ++i)
            driverFiles_[i] = L"vxq" + suffix_ + L"_" + std::to_wstring(i) + L".dll";
    }

    // Unclosed handles are checked first, before the cleanup below opens and deletes queues
    // itself.
    void TearDown() override
    {
        EXPECT_TRUE(g_openPrinters.empty()) << g_openPrinters.size() << " printer handle(s) not closed";
        // The refusal is cleared so that a refused queue can still be opened and deleted.
        g_refusedQueue.clear();
        for (const std::wstring& name : queues_)
            DeleteTestQueue(name);
        // Drivers are deleted after the queues, because the spooler refuses to delete a driver
        // that a queue still uses.
        for (const std::wstring& driver : drivers_)
            DeletePrinterDriverExW(nullptr, nullptr, const_cast<wchar_t*>(driver.c_str()), 0, 0);
        // Flag 0 leaves the copies that the spooler made of the driver files.
        wchar_t driverDirectory[MAX_PATH] = {};
        DWORD needed = 0;
        // The copies sit in the version-3 folder under the driver directory. If the directory
        // cannot be read, they stay where they are.
        if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(driverDirectory),
                                       sizeof(driverDirectory), &needed)) {
            for (const std::wstring& file : driverFiles_)
                DeleteFileW((std::wstring(driverDirectory) + L"\\3\\" + file).c_str());
        }
        for (const std::wstring& id : devices_)
            RemoveDevice(id);
        // Unloaded so that a setup description loaded by one test does not reach the next.
        UnloadSetupDescription();
        CopyText(ScannerFlag, savedScannerFlag_);
    }

    // A name unique to this test: "<stem><suffix><tail>".
    std::wstring Unique(const std::wstring& stem, const std::wstring& tail = L"") const { return stem + suffix_ + tail; }

    // Every driver of a test is built from the same three file names, so each new driver rewrites
    // them in the scratch folder.
    void AddDriver(const std::wstring& name)
    {
        std::wstring paths[3];
        for (int i = 0; i < 3; ++i) {
            paths[i] = files_ / driverFiles_[i];
            ASSERT_TRUE(WriteTextFile(paths[i], "driver file of the printer queue tests"));
        }
        // The name is recorded before the assertion, so TearDown deletes the driver even when
        // adding it failed partway.
        drivers_.push_back(name);
        ASSERT_EQ("", AddTestPrinterDriver(name, paths));
    }

    // A local queue; its driver is added first when the test has not added it yet.
    void AddQueue(const std::wstring& name, const std::wstring& driver, const std::wstring& port = L"USB001")
    {
        // A driver already added by this test is reused, so several queues can share one driver.
        if (std::find(drivers_.begin(), drivers_.end(), driver) == drivers_.end())
            AddDriver(driver);
        // The queue is recorded before the assertion for the same reason as drivers are.
        queues_.push_back(name);
        ASSERT_EQ("", AddTestQueue(name, driver, port));
    }

    // A USB printing device as a driver installation registers it, with configuration flags 0.
    void MakeDevice(const std::wstring& id)
    {
        // Removes the device first, so a device left by an earlier case or run starts afresh with
        // flags 0. The tests also call this to reset flags between cases.
        RemoveDevice(id);
        devices_.push_back(id);
        ASSERT_EQ("", RegisterTestDevice(id, GUID_DEVCLASS_PRINTER, 0));
        ASSERT_EQ(0, ConfigFlags(id));
    }

    static void RemoveDevice(const std::wstring& id) { RemoveTestDevice(id); }

    // The printer names of the listed records that are queues of this test, sorted.
    std::vector<std::wstring> ListedHere(const SuitePrinterList& printers) const
    {
        // Filters out queues that are not this test's, such as other queues on the machine.
        // Duplicates are kept, so a queue listed twice appears twice.
        std::vector<std::wstring> names;
        for (const SuitePrinter& printer : printers) {
            if (std::find(queues_.begin(), queues_.end(), printer.printerName) != queues_.end())
                names.push_back(printer.printerName);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    PrinterHandleLedger ledger_;
    TraceRecorder trace_;
    ScratchFolder files_{L"queues"};
    std::wstring suffix_;
    std::wstring driverFiles_[3];
    std::vector<std::wstring> queues_;
    std::vector<std::wstring> drivers_;
    std::vector<std::wstring> devices_;
    wchar_t savedScannerFlag_[256] = {};
};

// Takes a copy and sorts it, so that lists can be compared regardless of order.
std::vector<std::wstring> Sorted(std::vector<std::wstring> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// ---- ListSuitePrinters ----------------------------------------------------------------------
TEST_F(PrinterQueues, ListTakesQueuesWhoseDriverBeginsWithAModelName)
{
    // The suffix sits inside each model name, giving "Vellix <suffix>A Series".
    const std::wstring modelA = Unique(L"Vellix ", L"A Series");
    const std::wstring modelB = Unique(L"Vellix ", L"B Series");
    const std::wstring plain = Unique(L"VxPlain");
    const std::wstring plus = Unique(L"VxPlus");
    const std::wstring fax = Unique(L"VxFax");
    const std::wstring other = Unique(L"VxOther");
    // The plain queue's driver equals model A, the "Plus" driver extends it, the fax driver
    // extends model B, and the last driver begins with neither.
    AddQueue(plain, modelA, L"USB001");
    AddQueue(plus, modelA + L" Plus", L"FILE:");
    AddQueue(fax, modelB + L" Fax", Unique(L"WSD-"));
    AddQueue(other, Unique(L"Other "), L"USB002");
    // A lower-case copy of model A. The test expects it to match nothing, so the comparison is
    // case-sensitive.
    std::wstring lowerA = modelA;
    std::transform(lowerA.begin(), lowerA.end(), lowerA.begin(), ::towlower);

    struct Case {
        const char* what;
        std::vector<std::wstring> models;
        std::vector<std::wstring> listed;
    };
    // The match is by prefix. "…A" begins both A drivers. Two overlapping models list the same
    // queues twice. An empty name begins every driver, and no models list nothing.
    const Case cases[] = {
        {"two models", {modelA, modelB}, {plain, plus, fax}},
        {"a shorter model name", {Unique(L"Vellix ", L"A")}, {plain, plus}},
        {"two models that begin the same drivers", {modelA, Unique(L"Vellix ", L"A")}, {plain, plain, plus, plus}},
        {"another letter case", {lowerA}, {}},
        {"empty model name", {L""}, {plain, plus, fax, other}},
        {"no model", {}, {}},
    };
    for (const Case& c : cases) {
        SuiteModelList models;
        for (const std::wstring& name : c.models)
            models.push_back(Model(name));
        SuitePrinterList printers;
        ListSuitePrinters(models, printers);
        EXPECT_EQ(Sorted(c.listed), ListedHere(printers)) << c.what;
    }

    // Every field is copied; the match is traced as driver, model and the model's length.
    SuitePrinterList printers;
    // Clearing both records here means that only the one call below is counted.
    trace_.Clear();
    g_openRequests.clear();
    ListSuitePrinters({Model(modelB)}, printers);
    ASSERT_EQ(1u, printers.size());
    EXPECT_EQ(fax, printers[0].printerName);
    EXPECT_EQ(Unique(L"WSD-"), printers[0].portName);
    EXPECT_EQ(modelB + L" Fax", printers[0].driverName);
    // The expected trace is the driver, then the model, then a fixed label followed by the model's
    // length in characters.
    const std::vector<std::wstring> expectedTrace = {modelB + L" Fax", modelB,
                                                     L"\u957F\u5EA6\u662F\uFF1A" + std::to_wstring(modelB.size())};
    EXPECT_EQ(expectedTrace, trace_.Lines());
    // Only one open is expected: the queue that matches, opened with defaults asking for full
    // access.
    ASSERT_EQ(1u, g_openRequests.size());
    EXPECT_TRUE(g_openRequests[0].withDefaults);
    EXPECT_EQ(static_cast<ACCESS_MASK>(PRINTER_ALL_ACCESS), g_openRequests[0].access);
}

TEST_F(PrinterQueues, QueueThatDoesNotOpenIsNeitherListedNorDeleted)
{
    const std::wstring model = Unique(L"Vellix ", L" Series");
    const std::wstring open = Unique(L"VxOpen");
    const std::wstring refused = Unique(L"VxRefused");
    AddQueue(open, model);
    AddQueue(refused, model);
    // From here on, opening this queue fails with ERROR_ACCESS_DENIED.
    g_refusedQueue = refused;

    SuitePrinterList printers;
    ListSuitePrinters({Model(model)}, printers);
    EXPECT_EQ(std::vector<std::wstring>{open}, ListedHere(printers));

    trace_.Clear();
    RemoveSuitePrinterQueues({Model(model)});
    EXPECT_FALSE(QueueExists(open));
    // The refusal is lifted before QueueExists, which itself has to open the queue.
    g_refusedQueue.clear();
    EXPECT_TRUE(QueueExists(refused));
    // A single deletion line is expected, because the refused queue never reached the deletion
    // step.
    EXPECT_EQ(std::vector<std::wstring>{kDeletePrinterLine}, trace_.Lines());
}

// ---- CountPrinterJobs -----------------------------------------------------------------------
TEST_F(PrinterQueues, JobCountIsZeroForNamesThatNameNoQueue)
{
    const std::wstring idle = Unique(L"VxIdle");
    AddQueue(idle, Unique(L"Vellix ", L" Series"));
    // 256 characters, one more than the 255 that a name may hold.
    const std::wstring overlong(256, L'Q');

    struct Case {
        const char* what;
        const wchar_t* name;
        size_t opens;
    };
    // Empty, null and overlong names are expected to give 0 without any open. An unknown name is
    // opened once, and that open fails. An idle queue is opened once and has no jobs.
    const Case cases[] = {
        {"empty name", L"", 0},
        {"null", nullptr, 0},
        {"longer than 255 characters", overlong.c_str(), 0},
        {"unknown queue", L"VxNoSuchQueue", 1},
        {"idle queue as Wine reports it", idle.c_str(), 1},
    };
    for (const Case& c : cases) {
        g_openRequests.clear();
        EXPECT_EQ(0u, CountPrinterJobs(c.name)) << c.what;
        EXPECT_EQ(c.opens, g_openRequests.size()) << c.what;
    }
}

TEST_F(PrinterQueues, JobCountIsWhatTheQueueListsAndZeroWhenItCannotBeRead)
{
    const std::wstring busy = Unique(L"VxBusy");
    AddQueue(busy, Unique(L"Vellix ", L" Series"));
    // GetPrinterW gets a fake job count, and EnumJobsW never reaches the spooler at all.
    OVERRIDE_IMPORT(getPrinter, "winspool.drv", GetPrinterW, &PlayGetPrinter);
    OVERRIDE_IMPORT(enumJobs, "winspool.drv", EnumJobsW, &PlayEnumJobs);
    // Stored so that PlayGetPrinter can read the real queue information.
    g_getPrinter = getPrinter.original<GetPrinterFunction>();

    struct Case {
        const char* what;
        DWORD reported;
        DWORD queued;
        DWORD getPrinterError;
        DWORD enumJobsError;
        DWORD count;
        size_t jobRequests;
    };
    // Normally two job requests are expected: a size query, then the sized read. A refused queue
    // read gives no job request. A refused job list gives one request. Both faults give a count of
    // 0.
    const Case cases[] = {
        {"three jobs", 3, 3, 0, 0, 3, 2},
        {"no job", 0, 0, 0, 0, 0, 2},
        {"queue information refused", 3, 3, ERROR_ACCESS_DENIED, 0, 0, 0},
        {"job list refused", 3, 3, 0, ERROR_ACCESS_DENIED, 0, 1},
    };
    for (const Case& c : cases) {
        g_reportedJobs = c.reported;
        g_queuedJobs = c.queued;
        g_getPrinterError = c.getPrinterError;
        g_enumJobsError = c.enumJobsError;
        g_jobRequests.clear();
        g_openRequests.clear();

        EXPECT_EQ(c.count, CountPrinterJobs(busy.c_str())) << c.what;

        ASSERT_EQ(1u, g_openRequests.size()) << c.what;
        // Counting is expected to open the queue with no defaults.
        EXPECT_FALSE(g_openRequests[0].withDefaults) << c.what;
        ASSERT_EQ(c.jobRequests, g_jobRequests.size()) << c.what;
        // Each request is expected to start at job 0, ask for the reported count at level 2, and
        // pass a cleared buffer.
        for (const JobRequest& request : g_jobRequests) {
            EXPECT_EQ(0u, request.firstJob) << c.what;
            EXPECT_EQ(c.reported, request.jobCount) << c.what;
            EXPECT_EQ(2u, request.level) << c.what;
            EXPECT_TRUE(request.zeroFilled) << c.what;
        }
        if (c.jobRequests == 2) {
            EXPECT_EQ(0u, g_jobRequests[0].size) << c.what;
            // For example, 3 queued jobs give a second request of 3 × sizeof(JOB_INFO_2W) bytes.
            EXPECT_EQ(c.queued * sizeof(JOB_INFO_2W), g_jobRequests[1].size) << c.what;
        }
    }
    // The faults are reset so that later tests do not start with them set.
    g_getPrinterError = 0;
    g_enumJobsError = 0;
}

// ---- RemoveSuitePrinterQueues ---------------------------------------------------------------
TEST_F(PrinterQueues, FullRemovalDeletesQueuesOfModelAndPairedFaxDrivers)
{
    const std::wstring modelA = Unique(L"Vellix ", L"A Series");
    const std::wstring modelB = Unique(L"Vellix ", L"B Series");
    const std::wstring modelC = Unique(L"Vellix ", L"C Series");  // no queue, no fax driver
    const std::wstring faxDriver = Unique(L"Vellix Facsimile ");  // does not begin with a model name
    const std::wstring queueA = Unique(L"VxA");
    const std::wstring queueB = Unique(L"VxB");
    const std::wstring queueFax = Unique(L"VxFax");
    const std::wstring queuePlus = Unique(L"VxPlus");
    const std::wstring queueOther = Unique(L"VxOther");
    const std::wstring queueNear = Unique(L"VxNear");
    // Resembles model A's driver without beginning with its name.
    const std::wstring nearDriver = modelA.substr(0, modelA.size() - 6) + L"PCL";
    AddQueue(queueA, modelA);
    AddQueue(queueB, modelB, L"FILE:");
    AddQueue(queueFax, faxDriver, L"USB002");
    AddQueue(queuePlus, modelA + L" Plus");
    AddQueue(queueOther, Unique(L"Other "));
    AddQueue(queueNear, nearDriver);
    // The description pairs model B with the fax driver, whose name begins with no model's name.
    ASSERT_TRUE(LoadSetupDescriptionWith("<FaxName><FaxModel Model=\"" + Narrow(modelB) + "\">" + Narrow(faxDriver) +
                                         "</FaxModel></FaxName>"));
    // Driver deletions are recorded and then passed on, so the drivers really go.
    OVERRIDE_IMPORT(deleteDriver, "winspool.drv", DeletePrinterDriverExW, &RecordDeleteDriver);
    g_deleteDriver = deleteDriver.original<DeleteDriverFunction>();
    g_driverDeletions.clear();
    // Starts are recorded and not refused, so a start that should not happen would show up.
    StartRecorder starts(false);
    ASSERT_TRUE(starts.active());

    // B first: the fax driver found for B stays the one compared while A, C and the model
    // without a name have none. The empty name is no prefix of anything here.
    RemoveSuitePrinterQueues({Model(modelB), Model(modelA), Model(modelC), Model(L"")});

    EXPECT_FALSE(QueueExists(queueA));
    EXPECT_FALSE(QueueExists(queueB));
    EXPECT_FALSE(QueueExists(queueFax));
    EXPECT_FALSE(QueueExists(queuePlus)) << "listed for the model, so removed with it";
    EXPECT_TRUE(QueueExists(queueNear)) << "a driver that only resembles a model's is kept";
    EXPECT_TRUE(QueueExists(queueOther));
    // Four deletion lines are expected, one for each deleted queue: A, B, fax and Plus.
    EXPECT_EQ(std::vector<std::wstring>(4, kDeletePrinterLine), trace_.Lines());
    EXPECT_TRUE(g_starts.empty()) << "no queue is on a WSD port";
    // The driver is asked for once per matching model: the fax queue matches B, then A, C and
    // the empty name through the fax driver kept from B.
    const std::vector<std::wstring> expectedDeletions = {
        modelA + L"|1|0",    modelA + L" Plus|1|0", modelB + L"|1|0",   faxDriver + L"|1|0",
        faxDriver + L"|1|0", faxDriver + L"|1|0",   faxDriver + L"|1|0"};
    // Compared after sorting, because the order of the deletions is not checked.
    EXPECT_EQ(Sorted(expectedDeletions), Sorted(g_driverDeletions));
}

TEST_F(PrinterQueues, FullRemovalWithoutSetupDescriptionKeepsFaxQueues)
{
    const std::wstring model = Unique(L"Vellix ", L" Series");
    const std::wstring faxDriver = Unique(L"Vellix Facsimile ");
    const std::wstring queue = Unique(L"VxQueue");
    const std::wstring queueFax = Unique(L"VxFax");
    AddQueue(queue, model);
    AddQueue(queueFax, faxDriver);
    // With no description loaded, no fax driver is paired with the model.
    UnloadSetupDescription();

    RemoveSuitePrinterQueues({Model(model)});

    EXPECT_FALSE(QueueExists(queue));
    EXPECT_TRUE(QueueExists(queueFax));
}

TEST_F(PrinterQueues, QueuesOnWsdPortsGoThroughThePrinterUiCommandFirst)
{
    const std::wstring model = Unique(L"Vellix ", L" Series");
    const std::wstring wsd = Unique(L"VxWsd");
    const std::wstring lowerWsd = Unique(L"VxLowerWsd");
    const std::wstring usb = Unique(L"VxUsb");
    // Only the upper-case "WSD-" port prefix is expected to send a queue to the command.
    AddQueue(wsd, model, Unique(L"WSD-", L"-0001"));
    AddQueue(lowerWsd, model, Unique(L"wsd-"));
    AddQueue(usb, model, L"USB001");
    StartRecorder starts(false);
    ASSERT_TRUE(starts.active());
    // With the spooler's deletion refused, only the printer-UI command can delete a queue.
    OVERRIDE_IMPORT(refuse, "winspool.drv", DeletePrinter, &RefuseDeletePrinter);

    // With the spooler's deletion refused, the lower-case WSD queue and the USB queue are expected
    // to stay.
    RemoveSuitePrinterQueues({Model(model)});

    EXPECT_FALSE(QueueExists(wsd)) << "the command was not run, or not waited for";
    EXPECT_TRUE(QueueExists(lowerWsd));
    EXPECT_TRUE(QueueExists(usb));
    ASSERT_EQ(1u, g_starts.size());
    // The command is started through its full path in the system folder, not found by a search.
    EXPECT_EQ(SystemFolder() + L"\\rundll32.exe", g_starts[0].application);
    EXPECT_EQ(PrinterUiCommandLine(wsd), g_starts[0].commandLine);
    // The queue that the command deleted no longer opens; the other two are opened and asked.
    EXPECT_EQ(std::vector<std::wstring>(2, kDeletePrinterLine), trace_.Lines());
}

// Where no window may be shown (the console program, in session 0 under a deployment engine),
// both removals run the printer-UI command with its quiet switch; it still deletes the queue.
TEST_F(PrinterQueues, WithoutWindowsThePrinterUiCommandIsQuiet)
{
    const std::wstring model = Unique(L"Vellix ", L" Series");
    const std::wstring wsd = Unique(L"VxQuietWsd");
    const std::wstring chosen = Unique(L"VxQuietChosen");
    AddQueue(wsd, model, Unique(L"WSD-", L"-0003"));
    StartRecorder starts(false);
    ASSERT_TRUE(starts.active());
    // With the spooler's deletion refused, only the printer-UI command can delete a queue.
    OVERRIDE_IMPORT(refuse, "winspool.drv", DeletePrinter, &RefuseDeletePrinter);
    // Waits are recorded instead of slept, so the single removal's pauses cost no time.
    OVERRIDE_IMPORT(sleep, "kernel32.dll", Sleep, &RecordSleep);

    // The second argument false is the no-window mode described above this test.
    RemoveSuitePrinterQueues({Model(model)}, false);
    // The queue is added after the suite removal so that removal cannot take it. Its USB port
    // still goes through the quiet command.
    AddQueue(chosen, model);
    RemoveSinglePrinter(ProgressTarget(), {Model(model)}, chosen.c_str(), model.c_str(), 2, false);

    EXPECT_FALSE(QueueExists(wsd));
    EXPECT_FALSE(QueueExists(chosen));
    // Exactly one quiet start is expected from each removal, in the order they ran.
    ASSERT_EQ(2u, g_starts.size());
    EXPECT_EQ(QuietPrinterUiCommandLine(wsd), g_starts[0].commandLine);
    EXPECT_EQ(QuietPrinterUiCommandLine(chosen), g_starts[1].commandLine);
    EXPECT_EQ(SystemFolder() + L"\\rundll32.exe", g_starts[1].application);
}

// ---- a printer-UI command that never ends ----------------------------------------------------
using WaitFunction = DWORD(WINAPI*)(HANDLE, DWORD);
WaitFunction g_realWait = nullptr;
std::vector<DWORD> g_asked;  // the time-outs asked for
std::vector<DWORD> g_suspended;  // process ids of the commands started

// Waits at most half a second, whatever was asked: the test does not wait the real budget.
DWORD WINAPI ShortenedWait(HANDLE handle, DWORD milliseconds)
{
    // The time-out asked for is recorded before it is capped. For example, 30000 becomes 500, and
    // the wait then times out because the command never runs.
    g_asked.push_back(milliseconds);
    return g_realWait(handle, milliseconds > 500 ? 500 : milliseconds);
}

// Starts the command suspended, so that it never ends by itself.
BOOL WINAPI StartSuspended(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                           LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process)
{
    // Calls the original directly, adding CREATE_SUSPENDED, so g_starts is not touched. The
    // process handles stay with the code under test.
    BOOL started = g_createProcess(application, commandLine, processAttributes, threadAttributes, inherit,
                                   flags | CREATE_SUSPENDED, environment, folder, startup, process);
    // The process ids are kept so the test can end the commands afterwards.
    if (started)
        g_suspended.push_back(process->dwProcessId);
    return started;
}

TEST_F(PrinterQueues, PrinterUiCommandThatNeverEndsIsWaitedForAtMostItsBudget)
{
    const std::wstring model = Unique(L"Vellix ", L" Series");
    const std::wstring wsd = Unique(L"VxWsdHung");
    AddQueue(wsd, model, Unique(L"WSD-", L"-0002"));
    g_asked.clear();
    g_suspended.clear();
    OVERRIDE_IMPORT(start, "kernel32.dll", CreateProcessW, &StartSuspended);
    // Shares the global with RecordCreateProcess, so that the start hook calls the real
    // CreateProcessW.
    g_createProcess = start.original<CreateProcessFunction>();
    OVERRIDE_IMPORT(wait, "kernel32.dll", WaitForSingleObject, &ShortenedWait);
    g_realWait = wait.original<WaitFunction>();

    RemoveSuitePrinterQueues({Model(model)});

    // The commands are ended before the assertions, so a failed assertion cannot leave suspended
    // processes behind.
    for (DWORD id : g_suspended) {
        HANDLE command = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (command != nullptr) {
            TerminateProcess(command, 1);
            CloseHandle(command);
        }
    }
    ASSERT_EQ(1u, g_suspended.size());
    // Exactly one wait is expected, and it asks for 30000 ms.
    EXPECT_EQ(std::vector<DWORD>{30000}, g_asked);
    // The queue went by the spooler's own deletion.
    EXPECT_FALSE(QueueExists(wsd));
    // The budget line comes first, and the spooler's deletion follows it.
    EXPECT_EQ((std::vector<std::wstring>{L"The printer-UI command did not end within its time budget",
                                         kDeletePrinterLine}),
              trace_.Lines());
}

// ---- RemoveSinglePrinter --------------------------------------------------------------------
class SinglePrinterRemoval : public PrinterQueues {
protected:
    void SetUp() override
    {
        PrinterQueues::SetUp();
        // A message-only window gives the progress reports a target. Posted messages stay queued
        // there until CollectProgress takes them.
        g_progressWindow = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, g_progressWindow);
        g_events.clear();
    }

    void TearDown() override
    {
        // The window is destroyed before the base cleanup, and the global is reset so later tests
        // see null.
        DestroyWindow(g_progressWindow);
        g_progressWindow = nullptr;
        PrinterQueues::TearDown();
    }

    // Built after the base members, this override records every Sleep for each test of this
    // fixture.
    ImportOverride sleep_{"kernel32.dll", "Sleep", reinterpret_cast<const void*>(&RecordSleep)};
};

TEST_F(SinglePrinterRemoval, DeletesTheChosenQueueReportsProgressAndMarksEveryModel)
{
    ASSERT_TRUE(sleep_.active());
    const std::wstring word = Unique(L"R");
    const std::wstring model = L"Vellix " + word + L" Series";
    // With no blank in the name, the word taken from the model is empty.
    const std::wstring soleWord = Unique(L"VellixSolo");  // no blank: an empty word
    const std::wstring chosen = Unique(L"VxChosen");
    const std::wstring sibling = Unique(L"VxSibling");
    // The device ids match the stem that the trace below expects for the model, with and without
    // "_Fax".
    const std::wstring device = L"USBPRINT\\Vellix" + word + L"_series\\1";
    const std::wstring faxDevice = L"USBPRINT\\Vellix" + word + L"_series_Fax\\1";
    MakeDevice(device);
    MakeDevice(faxDevice);

    struct Case {
        const char* what;
        bool refuseStart;
        bool refuseDeletePrinter;
    };
    // The two cases are two ways of deleting the chosen queue: by the command while the spooler
    // refuses, or by the spooler while starts are refused.
    const Case cases[] = {
        {"deleted by the printer-UI command", false, true},
        {"deleted by the spooler", true, false},
    };
    for (const Case& c : cases) {
        // Each case adds the chosen queue again, because the previous case deleted it.
        AddQueue(chosen, model);
        AddQueue(sibling, model);
        StartRecorder starts(c.refuseStart);
        ASSERT_TRUE(starts.active());
        // The override lives only for this case, so the next case can use the spooler's deletion.
        std::unique_ptr<ImportOverride> refuse;
        if (c.refuseDeletePrinter) {
            refuse = std::make_unique<ImportOverride>("winspool.drv", "DeletePrinter",
                                                      reinterpret_cast<const void*>(&RefuseDeletePrinter));
            ASSERT_TRUE(refuse->active());
        }
        trace_.Clear();
        g_events.clear();

        // Result code 1 is expected for a sharing count of 2.
        EXPECT_EQ(1, RemoveSinglePrinter(g_progressWindow, {Model(model), Model(soleWord)}, chosen.c_str(),
                                         model.c_str(), 2)
                         .code)
            << c.what;
        // This collects the reports posted after the last wait.
        CollectProgress();

        EXPECT_FALSE(QueueExists(chosen)) << c.what;
        EXPECT_TRUE(QueueExists(sibling)) << c.what;
        ASSERT_EQ(1u, g_starts.size()) << c.what;
        EXPECT_EQ(SystemFolder() + L"\\rundll32.exe", g_starts[0].application) << c.what;
        EXPECT_EQ(PrinterUiCommandLine(chosen), g_starts[0].commandLine) << c.what;
        // Each report is expected before its wait: 5, 20 and 50, then three waits, then 80 and
        // 100, each followed by a wait.
        const std::vector<std::wstring> expectedEvents = {L"progress 5", L"progress 20", L"progress 50", L"wait 200",
                                                          L"wait 80",    L"wait 80",     L"progress 80", L"wait 200",
                                                          L"progress 100", L"wait 200"};
        EXPECT_EQ(expectedEvents, g_events) << c.what;
        // For example, "Vellix <word> Series" gives the stem "USBPRINT\\Vellix<word>_series". The
        // blank-less model gives "USBPRINT\\Vellix_series".
        const std::vector<std::wstring> expectedTrace = {L"The Prt Name : ",
                                                         chosen,
                                                         L"The Drv Name : ",
                                                         model,
                                                         L"--- my Uninstall model :",
                                                         L"USBPRINT\\Vellix" + word + L"_series",
                                                         L"--- my Uninstall model :",
                                                         L"USBPRINT\\Vellix_series"};
        EXPECT_EQ(expectedTrace, trace_.Lines()) << c.what;
        // Both the device and the fax device, whose id extends the same stem, are expected to be
        // marked.
        EXPECT_EQ(kReinstall, ConfigFlags(device)) << c.what;
        EXPECT_EQ(kReinstall, ConfigFlags(faxDevice)) << c.what;
        for (const std::wstring& id : {device, faxDevice})
            MakeDevice(id);  // flags back to 0 for the next case
    }
}

TEST_F(SinglePrinterRemoval, FlaggedDevicesGoOnlyForALoneDriverOfASuiteWithScanner)
{
    ASSERT_TRUE(sleep_.active());
    const std::wstring driver = Unique(L"Vellix ", L" Series");
    const std::wstring flagged = L"USBPRINT\\" + Unique(L"VXFLAG") + L"\\7&1&0&USB";
    // The description maps the driver to the flagged device id without its last segment.
    ASSERT_TRUE(LoadSetupDescriptionWith("<DEVICEFLAG><Flag ID=\"" + Narrow(driver) + "\">" +
                                         Narrow(flagged.substr(0, flagged.rfind(L'\\'))) + "</Flag></DEVICEFLAG>"));
    // Starts are refused, so no printer-UI command runs in any case.
    StartRecorder starts(true);
    ASSERT_TRUE(starts.active());

    struct Case {
        const char* what;
        int sharingCount;
        const wchar_t* scannerFlag;
        std::wstring driver;
        bool removed;
    };
    // The device is expected to be removed only with a sharing count of exactly 1, a scanner flag
    // of exactly "1" and a non-empty driver.
    const Case cases[] = {
        {"lone driver, scanner", 1, L"1", driver, true},
        {"shared driver", 2, L"1", driver, false},
        {"no sharing count", 0, L"1", driver, false},
        {"no scanner", 1, L"0", driver, false},
        {"scanner flag with a blank", 1, L"1 ", driver, false},
        {"empty driver name", 1, L"1", L"", false},  // would name every flagged device
    };
    for (const Case& c : cases) {
        MakeDevice(flagged);
        CopyText(ScannerFlag, c.scannerFlag);

        // The queue name names no queue, and the model list is empty, so only the device step can
        // have an effect.
        RemoveSinglePrinter(g_progressWindow, {}, Unique(L"VxNoSuchQueue").c_str(), c.driver.c_str(), c.sharingCount);

        EXPECT_EQ(!c.removed, DeviceExists(flagged)) << c.what;
    }
}

TEST_F(SinglePrinterRemoval, NamesThatCannotBeHandedOnWhole)
{
    ASSERT_TRUE(sleep_.active());
    const std::wstring driver = Unique(L"Vellix ", L" Series");
    // Printer names of the longest length that the printer-UI argument holds, one more, and the
    // longest that the chosen name's buffer holds.
    std::wstring longest = Unique(L"VxLong");
    // 225 characters are the most that the command's argument holds.
    longest.resize(225, L'L');
    std::wstring tooLong = longest + L"M";
    std::wstring fullBuffer = Unique(L"VxFull");
    // 255 characters fill the chosen name's buffer.
    fullBuffer.resize(255, L'F');
    AddQueue(fullBuffer, driver);
    // Starts are refused, so the last two removals here can only delete through the spooler.
    StartRecorder starts(true);
    ASSERT_TRUE(starts.active());

    struct Case {
        const char* what;
        std::wstring name;
        bool started;
    };
    const Case cases[] = {
        {"225 characters", longest, true},
        {"226 characters", tooLong, false},
        {"double quote", Unique(L"Vx\"Quote"), false},
        {"empty", L"", false},
    };
    for (const Case& c : cases) {
        g_starts.clear();
        trace_.Clear();
        RemoveSinglePrinter(g_progressWindow, {}, c.name.c_str(), driver.c_str(), 2);
        if (c.started) {
            ASSERT_EQ(1u, g_starts.size()) << c.what;
            EXPECT_EQ(PrinterUiCommandLine(c.name), g_starts[0].commandLine) << c.what;
            EXPECT_FALSE(trace_.Contains(kPrinterUiRefusedLine)) << c.what;
        } else {
            EXPECT_TRUE(g_starts.empty()) << c.what;
            // An empty name starts nothing and does not produce the refusal line either.
            EXPECT_EQ(!c.name.empty(), trace_.Contains(kPrinterUiRefusedLine)) << c.what;
        }
    }

    // A name cut to the buffer would be another queue's: that queue stays.
    RemoveSinglePrinter(g_progressWindow, {}, (fullBuffer + L"X").c_str(), driver.c_str(), 2);
    // The 256-character name must not be cut down to the existing queue's name.
    EXPECT_TRUE(QueueExists(fullBuffer));
    RemoveSinglePrinter(g_progressWindow, {}, fullBuffer.c_str(), driver.c_str(), 2);
    // The exact 255-character name deletes the queue through the spooler.
    EXPECT_FALSE(QueueExists(fullBuffer));
}

}  // namespace
