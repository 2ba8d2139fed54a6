#include "print/drivers_monitors.h"

#include "base/bounded_text.h"
#include "base/path_steps.h"
#include "base/services.h"
#include "base/trace.h"
#include "app/environment_probe.h"
#include "setup/setup_description.h"

#include <windows.h>
#include <winspool.h>

namespace {

// The service stopped and started around the work: the spooler, which keeps the printer
// drivers and port monitors loaded while it runs. The driver and monitor deletions go through
// it and need it running; the driver files are free to delete once it has stopped.
constexpr wchar_t kPrintSpoolerService[] = L"Spooler";

constexpr DWORD kServiceManagerAccess = GENERIC_EXECUTE;
constexpr DWORD kServiceAccess = SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP;
static_assert(kServiceAccess == 0x34, "query status, start and stop");

// The driver-file lists of the setup description: per Windows family the x64 folder entries
// and the folder entries of the second architecture (the 32-bit driver files that the suite
// installs for 32-bit clients); beside them the file entries, each naming with an attribute
// value the ID of the folder it lies in.

constexpr size_t kXPathCapacity = 1024;
constexpr size_t kFilePathCapacity = 1024;
constexpr size_t kWindowsFolderCapacity = 256;
// Driver and monitor names are kept as long as the setup description hands them over.
constexpr size_t kNameCapacity = 1024;
constexpr size_t kFamilyTagCapacity = 64;

// The fixed waits, in milliseconds.
constexpr DWORD kBeforeDriverDeletionMs = 300;
constexpr DWORD kAfterX64FileMs = 100;
constexpr DWORD kAfterX64FolderMs = 70;
constexpr DWORD kAfterSecondArchitectureFolderMs = 50;
constexpr DWORD kBeforeRestartMs = 500;

// Between two status readings the service's own wait hint is waited, kept within Windows' rule
// for wait hints. How long the spooler may take to stop, and to start again, counted from the request. A
// spooler that has not stopped by then is treated like one whose status can no longer be read
// (no driver files deleted, not started); one that has not started is left to start on its own.
constexpr DWORD kStopBudgetMs = 10000;
constexpr DWORD kStartBudgetMs = 10000;

constexpr wchar_t kTraceStopBudgetEnded[] = L"The print spooler did not stop within its time budget";
constexpr wchar_t kTraceFilePathTooLong[] = L"Driver file path too long, file passed over:";
constexpr wchar_t kTraceDriverFileRefused[] = L"Driver file passed over, its folder or name leaves the driver folder:";
constexpr wchar_t kTraceStartBudgetEnded[] = L"The print spooler did not start within its time budget";
constexpr wchar_t kTraceSpoolerNotRunningFormat[] = L"The print spooler is not running after its start, error %lu";

struct RemovalInputs {
    SetupItemList models;
    SetupItemList x64Folders;
    SetupItemList secondArchitectureFolders;
    wchar_t languageMonitor[kNameCapacity];
    wchar_t tcpMonitor[kNameCapacity];
    // The Windows directory cut before its last backslash ("C:"); the folder entries start
    // below the root of that drive.
    wchar_t systemDrivePrefix[kWindowsFolderCapacity];
    bool systemDriveKnown;
};

void ReadSystemDrivePrefix(RemovalInputs& inputs)
{
    UINT length = GetWindowsDirectoryW(inputs.systemDrivePrefix, kWindowsFolderCapacity);
    inputs.systemDriveKnown = length != 0 && length < kWindowsFolderCapacity &&
                              DropLastComponent(inputs.systemDrivePrefix);
    if (!inputs.systemDriveKnown)
        inputs.systemDrivePrefix[0] = L'\0';
}

void ReadRemovalInputs(RemovalInputs& inputs)
{
    wchar_t familyTag[kFamilyTagCapacity] = {};
    GetOsFamilyTag(familyTag, kFamilyTagCapacity);

    wchar_t x64ListPath[kXPathCapacity] = {};
    ComposeDriverFolderListPath(x64ListPath, kXPathCapacity, familyTag, kSetupDriverFolderX64Step);
    wchar_t secondListPath[kXPathCapacity] = {};
    ComposeDriverFolderListPath(secondListPath, kXPathCapacity, familyTag, kSetupDriverFolderX86Step);

    // A query that finds nothing, or a setup description that is not loaded, leaves its list
    // or name empty, and the deletions that use it do nothing.
    QuerySiblingList(kSetupModelListPath, kSetupTypeAttribute, inputs.models);
    QueryNodeList(x64ListPath, kSetupIdAttribute, inputs.x64Folders);
    QueryNodeList(secondListPath, kSetupIdAttribute, inputs.secondArchitectureFolders);
    inputs.languageMonitor[0] = L'\0';
    inputs.tcpMonitor[0] = L'\0';
    QueryNodeText(kSetupLanguageMonitorPath, inputs.languageMonitor);
    QueryNodeText(kSetupTcpMonitorPath, inputs.tcpMonitor);
    ReadSystemDrivePrefix(inputs);
}

void DeletePrinterDriverNamed(const wchar_t* name, Outcome& outcome)
{
    // A driver still in use or not installed stays; the next one is tried all the same.
    if (DeletePrinterDriverExW(nullptr, nullptr, const_cast<wchar_t*>(name), DPD_DELETE_UNUSED_FILES, 0)) {
        NoteRemoved(outcome);
        return;
    }
    DWORD error = GetLastError();
    if (error != ERROR_UNKNOWN_PRINTER_DRIVER)
        NoteNotRemoved(outcome, name, error);
}

// Each model's fax driver, then the model's own driver.
void DeleteSuitePrinterDrivers(const SetupItemList& models, Outcome& outcome)
{
    for (const SetupItem& model : models) {
        Sleep(kBeforeDriverDeletionMs);
        wchar_t faxDriver[kNameCapacity] = {};
        if (QueryTextByAttrValue(kSetupFaxModelPath, model.text, faxDriver) && faxDriver[0] != L'\0')
            DeletePrinterDriverNamed(faxDriver, outcome);
        Sleep(kBeforeDriverDeletionMs);
        DeletePrinterDriverNamed(model.text, outcome);
    }
}

void DeleteMonitorNamed(const wchar_t* name, Outcome& outcome)
{
    // A monitor that is not installed is skipped.
    if (name[0] == L'\0')
        return;
    if (DeleteMonitorW(nullptr, nullptr, const_cast<wchar_t*>(name))) {
        NoteRemoved(outcome);
        return;
    }
    DWORD error = GetLastError();
    if (error != ERROR_UNKNOWN_PRINT_MONITOR)
        NoteNotRemoved(outcome, name, error);
}

void DeleteSuiteMonitors(const RemovalInputs& inputs, Outcome& outcome)
{
    DeleteMonitorNamed(inputs.tcpMonitor, outcome);
    DeleteMonitorNamed(inputs.languageMonitor, outcome);
}

// For every folder entry, deletes the file entries that name its ID, each by its file name in
// that folder on the system drive.
void DeleteListedDriverFiles(const RemovalInputs& inputs, const SetupItemList& folders, bool waitAfterEachFile,
                             DWORD afterFolderMs, Outcome& outcome)
{
    for (const SetupItem& folder : folders) {
        SetupItemList files;
        QueryListByAttrValue(kSetupDriverFileListPath, folder.attribute, files);
        for (const SetupItem& file : files) {
            wchar_t path[kFilePathCapacity] = {};
            const wchar_t* fileName = FileNamePart(file.text);
            // A climbing folder or a file name with a folder of its own would name another
            // vendor's file, and a cut path another file: such an entry is passed over.
            if (!IsFolderPieceBelowBase(folder.text) || !IsPlainFileName(fileName)) {
                Trace(kTraceDriverFileRefused);
                Trace(folder.text);
                Trace(fileName);
            } else if (CopyText(path, inputs.systemDrivePrefix) && AppendText(path, folder.text) &&
                       AppendText(path, L"\\") && AppendText(path, fileName)) {
                // A missing file is simply not there any more.
                if (DeleteFileW(path)) {
                    NoteRemoved(outcome);
                } else {
                    DWORD error = GetLastError();
                    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                        NoteNotRemoved(outcome, path, error);
                }
            } else {
                Trace(kTraceFilePathTooLong);
                Trace(path);
            }
            if (waitAfterEachFile)
                Sleep(kAfterX64FileMs);
        }
        Sleep(afterFolderMs);
    }
}

void DeleteDriverFiles(const RemovalInputs& inputs, Outcome& outcome)
{
    // Without the system drive the folder entries would name folders of the current drive.
    if (inputs.systemDriveKnown) {
        DeleteListedDriverFiles(inputs, inputs.x64Folders, true, kAfterX64FolderMs, outcome);
        DeleteListedDriverFiles(inputs, inputs.secondArchitectureFolders, false, kAfterSecondArchitectureFolderMs,
                                outcome);
    }
}

// The spooler is read with the plain status call, each reading followed by the wait its hint
// gives by Windows' rule, cut at the end of the budget, and the budget, counted from each
// request, is over once all of it is used.
constexpr ServiceWaitRule kSpoolerWait = {ServiceStatusCall::Plain,
                                          ServiceWaitOrder::ReadThenSleep,
                                          ServiceHintSleep::WindowsRuleWithinBudget,
                                          ServiceBudget::FromRequest,
                                          ServiceBudgetEnd::AtEnd,
                                          /*onlyWhilePending=*/false,
                                          /*alreadyRunningIsStarted=*/false};

using ServiceRequest = ServiceWaitEnd (*)(SC_HANDLE, const ServiceWaitRule&, TickBudget&, SERVICE_STATUS_PROCESS&);

// Asks the spooler to stop or start (StopServiceAndWait, StartServiceAndWait) and waits until it
// reports stopped or running. A reading that fails, or a budget that ends first (traced), leaves
// it treated as a spooler whose state is unknown. `status` follows every status it reports.
ServiceWaitEnd RequestSpooler(ServiceRequest request, DWORD budgetMs, const wchar_t* budgetEndedLine, SC_HANDLE service,
                              SERVICE_STATUS_PROCESS& status)
{
    TickBudget budget = {0, budgetMs};
    ServiceWaitEnd end = request(service, kSpoolerWait, budget, status);
    if (end == ServiceWaitEnd::BudgetEnded)
        Trace(budgetEndedLine);
    return end;
}

// Starts the spooler, asking again when a start fails for a passing reason: a machine left
// without its spooler prints nothing until someone starts it. A spooler that is not running at
// the end (disabled, refused, or still starting) is traced with the last request's error.
ServiceWaitEnd StartSpooler(SC_HANDLE service, SERVICE_STATUS_PROCESS& status)
{
    DWORD refusal = ERROR_SUCCESS;
    ServiceWaitEnd end = StartServiceAskingAgain(service, kSpoolerWait, kStartBudgetMs, status, refusal);
    if (end == ServiceWaitEnd::BudgetEnded)
        Trace(kTraceStartBudgetEnded);
    if (end != ServiceWaitEnd::Reached)
        TraceFormat(kTraceSpoolerNotRunningFormat, static_cast<unsigned long>(refusal));
    return end;
}

// The work around the opened spooler service; the outcome's code is 1 when the driver files
// were deleted or the spooler was started and seen running, else 0.
void RemoveWithSpoolerStopped(SC_HANDLE service, const RemovalInputs& inputs, Outcome& outcome)
{
    SERVICE_STATUS_PROCESS status = {};
    if (!ReadServiceStatus(service, ServiceStatusCall::Plain, status)) {
        NoteNotRemoved(outcome, kPrintSpoolerService, GetLastError());
        return;
    }
    bool refused = false;
    if (status.dwCurrentState == SERVICE_STOPPED) {
        // An uninstall that was ended while the spooler was stopped leaves it so: started
        // first, the spooler lets this run remove what the earlier one left.
        refused = StartSpooler(service, status) == ServiceWaitEnd::Refused;
    }
    if (!refused && status.dwCurrentState == SERVICE_RUNNING) {
        // Drivers and monitors go through the spooler, so while it still runs; it unloads
        // them and deletes the driver files no other driver uses.
        DeleteSuitePrinterDrivers(inputs.models, outcome);
        DeleteSuiteMonitors(inputs, outcome);
        ServiceWaitEnd stop = RequestSpooler(&StopServiceAndWait, kStopBudgetMs, kTraceStopBudgetEnded, service, status);
        refused = stop == ServiceWaitEnd::Refused;
        if (stop == ServiceWaitEnd::Reached) {
            DeleteDriverFiles(inputs, outcome);
            outcome.code = kPrintDriversPassRan;
        }
    } else {
        // Not running: neither the drivers, the monitors nor their files could be touched.
        NoteNotRemoved(outcome, kPrintSpoolerService, ERROR_SERVICE_NOT_ACTIVE);
    }
    if (!refused) {
        Sleep(kBeforeRestartMs);
        if (status.dwCurrentState == SERVICE_STOPPED) {
            ServiceWaitEnd start = StartSpooler(service, status);
            if (start == ServiceWaitEnd::Refused)
                outcome.code = kPrintDriversPassNotRan;
            else if (start == ServiceWaitEnd::Reached)
                outcome.code = kPrintDriversPassRan;
        }
    }
}

}  // namespace

Outcome RemovePrintDriversAndMonitors()
{
    Outcome outcome = NothingThere(kPrintDriversPassNotRan);
    RemovalInputs inputs;
    ReadRemovalInputs(inputs);
    ScopedService manager;
    ScopedService service;
    if (OpenServiceWith(kPrintSpoolerService, kServiceManagerAccess, kServiceAccess, manager, service))
        RemoveWithSpoolerStopped(service.get(), inputs, outcome);
    else
        NoteNotRemoved(outcome, kPrintSpoolerService, GetLastError());
    return outcome;
}

bool StartPrintSpoolerWhenStopped(DWORD& error)
{
    error = ERROR_SUCCESS;
    ScopedService manager;
    ScopedService service;
    if (!OpenServiceWith(kPrintSpoolerService, kServiceManagerAccess, kServiceAccess, manager, service)) {
        error = GetLastError();
        return false;
    }
    SERVICE_STATUS_PROCESS status = {};
    if (!ReadServiceStatus(service.get(), ServiceStatusCall::Plain, status)) {
        error = GetLastError();
        return false;
    }
    if (status.dwCurrentState == SERVICE_STOPPED && StartSpooler(service.get(), status) != ServiceWaitEnd::Reached)
        error = ERROR_SERVICE_NOT_ACTIVE;
    return status.dwCurrentState == SERVICE_RUNNING;
}

bool PrintSpoolerAnswers(DWORD& error)
{
    error = ERROR_SUCCESS;
    DWORD needed = 0;
    DWORD returned = 0;
    SetLastError(ERROR_SUCCESS);
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &returned))
        return true;
    DWORD refusal = GetLastError();
    if (refusal == ERROR_INSUFFICIENT_BUFFER)
        return true;
    error = refusal;
    return false;
}

void ReadSuiteMonitorNames(wchar_t* tcpMonitor, wchar_t* languageMonitor, size_t capacity)
{
    tcpMonitor[0] = L'\0';
    languageMonitor[0] = L'\0';
    QueryNodeText(kSetupTcpMonitorPath, tcpMonitor, capacity);
    QueryNodeText(kSetupLanguageMonitorPath, languageMonitor, capacity);
}

bool IsSuitePrinterDriverName(const SuiteModelList& models, const wchar_t* driver)
{
    if (driver == nullptr || driver[0] == L'\0')
        return false;
    for (const SuiteModel& model : models) {
        if (model.name[0] != L'\0' && wcsncmp(driver, model.name, wcslen(model.name)) == 0)
            return true;
        wchar_t faxDriver[kNameCapacity] = {};
        if (QueryTextByAttrValue(kSetupFaxModelPath, model.name, faxDriver) && wcscmp(driver, faxDriver) == 0)
            return true;
    }
    return false;
}
