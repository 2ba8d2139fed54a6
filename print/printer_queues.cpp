#include "print/printer_queues.h"

#include "base/bounded_text.h"
#include "base/trace.h"
#include "app/suite_values.h"
#include "cleanup/devices.h"
#include "setup/setup_description.h"
#include "ui/wizard_state.h"  // the progress message only

#include <windows.h>

#include <shlwapi.h>
#include <winspool.h>

#include <cstdlib>
#include <cwchar>
#include <iterator>

namespace {

// Queues are opened for listing and deletion with every right, no data type, no device mode.
constexpr DWORD kQueueAccess = PRINTER_ALL_ACCESS;

// The printer-UI command that deletes one local queue: rundll32.exe of the system folder,
// started with the argument "printui.dll,PrintUIEntry /dl /n "<printer name>"", or, where no
// window may be shown, with the quiet switch: "printui.dll,PrintUIEntry /dl /q /n "<name>"".
constexpr wchar_t kPrinterUiProgram[] = L"rundll32.exe";
constexpr wchar_t kPrinterUiArgumentStart[] = L"printui.dll,PrintUIEntry /dl /n \"";
constexpr wchar_t kQuietPrinterUiArgumentStart[] = L"printui.dll,PrintUIEntry /dl /q /n \"";
constexpr wchar_t kPrinterUiArgumentEnd[] = L"\"";
constexpr size_t kPrinterUiArgumentCapacity = 260;
// The longest printer name that the argument holds whole.
constexpr size_t kPrinterUiNameLimit =
    kPrinterUiArgumentCapacity - 1 - (std::size(kPrinterUiArgumentStart) - 1) - (std::size(kPrinterUiArgumentEnd) - 1);
static_assert(kPrinterUiNameLimit == 225, "the printer-UI argument holds printer names of up to 225 characters");
constexpr size_t kQuietPrinterUiNameLimit = kPrinterUiArgumentCapacity - 1 -
                                            (std::size(kQuietPrinterUiArgumentStart) - 1) -
                                            (std::size(kPrinterUiArgumentEnd) - 1);
// The program name, a blank and the argument.
constexpr size_t kPrinterUiCommandLineCapacity = std::size(kPrinterUiProgram) + kPrinterUiArgumentCapacity;
constexpr size_t kSystemPathCapacity = 260;
// How long the printer-UI command may take. A command that has not ended by then is left to
// itself, and the queue goes on to the spooler's own deletion.
constexpr DWORD kPrinterUiBudgetMs = 30000;

// Queues on Web Services for Devices ports go through the printer-UI command before the spooler
// deletes them.
constexpr wchar_t kWsdPortMarker[] = L"WSD";

// The fax driver that the setup description pairs with a model (looked up by the model's name).
constexpr size_t kFaxModelCapacity = 1024;

// Single-printer mode: the chosen names are kept in buffers of this size.
constexpr size_t kChosenNameCapacity = 256;
// The queue name whose jobs are counted.
constexpr size_t kQueueNameCapacity = 256;

// Progress of single-printer mode and the fixed waits (milliseconds) between its steps.
constexpr int kProgressStarted = 5;
constexpr int kProgressPrinterUiDone = 20;
constexpr int kProgressQueueDeleted = 50;
constexpr int kProgressDevicesDone = 80;
constexpr int kProgressComplete = 100;
constexpr DWORD kWaitAfterQueueDeletion = 200;
constexpr DWORD kWaitAfterModelDevices = 80;
constexpr DWORD kWaitAfterLateProgress = 200;

// Trace texts.
constexpr wchar_t kTraceModelLengthFormat[] = L"\u957F\u5EA6\u662F\uFF1A%d";  // "length is: %d"
constexpr wchar_t kTraceDeletePrinter[] = L" ====  DeletePrinter..... ==== ";
constexpr wchar_t kTracePrinterNameLabel[] = L"The Prt Name : ";
constexpr wchar_t kTraceDriverNameLabel[] = L"The Drv Name : ";
constexpr wchar_t kTracePrinterUiRefused[] =
    L"The printer-UI command was not started: the printer name does not fit between its quotes";
constexpr wchar_t kQueuesNotListed[] = L"the printer queues (the spooler did not list them)";
constexpr wchar_t kTracePrinterUiBudgetEnded[] = L"The printer-UI command did not end within its time budget";

const wchar_t* TextOrEmpty(const wchar_t* text)
{
    return text != nullptr ? text : L"";
}

// The local queues at level 2 in a buffer that the caller frees; null, with count 0, when there
// is none or the spooler cannot list them (`error` then says why; 0 when there is none).
BYTE* EnumerateLocalQueues(DWORD& count, DWORD& error)
{
    BYTE* queues = nullptr;
    count = 0;
    error = ERROR_SUCCESS;
    DWORD needed = 0;
    DWORD returned = 0;
    SetLastError(ERROR_SUCCESS);
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned))
        return nullptr;  // no queue at all
    error = GetLastError();
    if (error == ERROR_INSUFFICIENT_BUFFER && needed != 0) {
        error = ERROR_SUCCESS;
        queues = static_cast<BYTE*>(std::malloc(needed));
        if (queues == nullptr) {
            error = ERROR_NOT_ENOUGH_MEMORY;
        } else if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, queues, needed, &needed, &returned)) {
            count = returned;
        } else {
            error = GetLastError();
            std::free(queues);
            queues = nullptr;
        }
    }
    if (error == ERROR_INSUFFICIENT_BUFFER)
        error = ERROR_SUCCESS;  // a listing that needs no bytes: nothing is there
    return queues;
}

// Opens a queue with every right; null when it cannot be opened. An empty name would open the
// print server itself, so it opens nothing.
HANDLE OpenQueue(const wchar_t* printerName)
{
    HANDLE printer = nullptr;
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    if (printerName != nullptr && printerName[0] != L'\0') {
        PRINTER_DEFAULTSW request = {nullptr, nullptr, kQueueAccess};
        if (!OpenPrinterW(const_cast<wchar_t*>(printerName), &printer, &request))
            printer = nullptr;
    }
    return printer;
}

// Starts the system's printer-UI command to delete the named queue and waits for its end; its
// outcome is not examined. The name is another program's argument between double quotes: a
// name with a quote of its own, or one too long for the argument, would name something else.
// Without `mayShowWindow` the command is asked to be quiet: a message it showed where no one
// can answer it would hold the run until the command's budget ends.
void RunPrinterUiRemoval(const wchar_t* printerName, bool mayShowWindow)
{
    const wchar_t* name = TextOrEmpty(printerName);
    const wchar_t* argumentStart = mayShowWindow ? kPrinterUiArgumentStart : kQuietPrinterUiArgumentStart;
    const size_t nameLimit = mayShowWindow ? kPrinterUiNameLimit : kQuietPrinterUiNameLimit;
    if (wcschr(name, L'"') != nullptr || wcslen(name) > nameLimit) {
        Trace(kTracePrinterUiRefused);
    } else {
        wchar_t program[kSystemPathCapacity] = {};
        UINT length = GetSystemDirectoryW(program, kSystemPathCapacity);
        if (length != 0 && length < kSystemPathCapacity && PathAppendW(program, kPrinterUiProgram)) {
            wchar_t argument[kPrinterUiArgumentCapacity] = {};
            CopyText(argument, argumentStart);
            AppendText(argument, name);
            AppendText(argument, kPrinterUiArgumentEnd);
            wchar_t commandLine[kPrinterUiCommandLineCapacity] = {};
            CopyText(commandLine, kPrinterUiProgram);
            AppendText(commandLine, L" ");
            AppendText(commandLine, argument);
            STARTUPINFOW startup = {};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION process = {};
            // Started by its full path: no search can put another program in its place.
            if (CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process)) {
                if (WaitForSingleObject(process.hProcess, kPrinterUiBudgetMs) == WAIT_TIMEOUT)
                    Trace(kTracePrinterUiBudgetEnded);
                CloseHandle(process.hThread);
                CloseHandle(process.hProcess);
            }
        }
    }
}

// The number of jobs that the queue lists at level 2, asking for as many as it reports.
DWORD CountListedJobs(HANDLE printer, DWORD reportedJobs)
{
    DWORD jobs = 0;
    DWORD needed = 0;
    DWORD returned = 0;
    SetLastError(ERROR_SUCCESS);
    BOOL listed = EnumJobsW(printer, 0, reportedJobs, 2, nullptr, 0, &needed, &returned);
    if (listed || GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        BYTE* entries = needed != 0 ? static_cast<BYTE*>(std::calloc(needed, 1)) : nullptr;
        if ((needed == 0 || entries != nullptr) &&
            EnumJobsW(printer, 0, reportedJobs, 2, entries, needed, &needed, &returned)) {
            jobs = returned;
        }
        std::free(entries);
    }
    return jobs;
}

// The queue's PRINTER_INFO_2 in a buffer that the caller frees; null when it cannot be read.
BYTE* ReadQueueInfo(HANDLE printer)
{
    BYTE* info = nullptr;
    DWORD needed = 0;
    SetLastError(ERROR_SUCCESS);
    if (!GetPrinterW(printer, 2, nullptr, 0, &needed) && GetLastError() == ERROR_INSUFFICIENT_BUFFER &&
        needed >= sizeof(PRINTER_INFO_2W)) {
        info = static_cast<BYTE*>(std::malloc(needed));
        if (info != nullptr && !GetPrinterW(printer, 2, info, needed, &needed)) {
            std::free(info);
            info = nullptr;
        }
    }
    return info;
}

// Deletes the named queue through the spooler, and counts it: gone (also when the printer-UI
// command took it first), or left with the spooler's error. `openedLine`, when given, is traced
// once the queue is open.
void NoteQueueDeletion(Outcome& outcome, const wchar_t* printerName, const wchar_t* openedLine)
{
    HANDLE printer = OpenQueue(printerName);
    if (printer == nullptr) {
        DWORD error = GetLastError();
        if (error == ERROR_INVALID_PRINTER_NAME)
            NoteRemoved(outcome);  // gone already
        else
            NoteNotRemoved(outcome, printerName, error);
        return;
    }
    if (openedLine != nullptr)
        Trace(openedLine);
    if (DeletePrinter(printer))
        NoteRemoved(outcome);
    else
        NoteNotRemoved(outcome, printerName, GetLastError());
    ClosePrinter(printer);
}

}  // namespace

void ListSuitePrinters(const SuiteModelList& models, SuitePrinterList& printers)
{
    DWORD count = 0;
    DWORD error = ERROR_SUCCESS;
    BYTE* buffer = EnumerateLocalQueues(count, error);
    if (buffer != nullptr) {
        const PRINTER_INFO_2W* queues = reinterpret_cast<const PRINTER_INFO_2W*>(buffer);
        for (DWORD i = 0; i < count; ++i) {
            const wchar_t* driver = TextOrEmpty(queues[i].pDriverName);
            for (const SuiteModel& model : models) {
                size_t modelLength = wcslen(model.name);
                if (wcsncmp(driver, model.name, modelLength) == 0) {
                    Trace(driver);
                    Trace(model.name);
                    TraceFormat(kTraceModelLengthFormat, static_cast<int>(modelLength));
                    HANDLE printer = OpenQueue(queues[i].pPrinterName);
                    if (printer != nullptr) {
                        SuitePrinter record = {};
                        CopyText(record.printerName, queues[i].pPrinterName);
                        CopyText(record.portName, queues[i].pPortName);
                        CopyText(record.driverName, driver);
                        printers.push_back(record);
                        ClosePrinter(printer);
                    }
                }
            }
        }
        std::free(buffer);
    }
}

DWORD CountPrinterJobs(const wchar_t* printerName)
{
    DWORD jobs = 0;
    wchar_t name[kQueueNameCapacity] = {};
    // A cut name could be another queue's: a name that does not fit is not looked up.
    if (CopyText(name, printerName) && name[0] != L'\0') {
        HANDLE printer = nullptr;
        if (OpenPrinterW(name, &printer, nullptr)) {
            BYTE* info = ReadQueueInfo(printer);
            if (info != nullptr) {
                jobs = CountListedJobs(printer, reinterpret_cast<const PRINTER_INFO_2W*>(info)->cJobs);
                std::free(info);
            }
            ClosePrinter(printer);
        }
    }
    return jobs;
}

Outcome RemoveSuitePrinterQueues(const SuiteModelList& models, bool mayShowWindow)
{
    Outcome outcome = NothingThere();
    // Keeps the last fax driver found: a model without one leaves the previous model's here.
    wchar_t faxModel[kFaxModelCapacity] = {};
    DWORD count = 0;
    DWORD listingError = ERROR_SUCCESS;
    BYTE* buffer = EnumerateLocalQueues(count, listingError);
    // A spooler that cannot list its queues (stopped, or not answering) leaves every one of them.
    if (buffer == nullptr && listingError != ERROR_SUCCESS)
        NoteNotRemoved(outcome, kQueuesNotListed, listingError);
    if (buffer != nullptr) {
        PRINTER_INFO_2W* queues = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
        for (DWORD i = 0; i < count; ++i) {
            wchar_t* driver = queues[i].pDriverName;
            for (const SuiteModel& model : models) {
                if (IsSetupDescriptionLoaded())
                    QueryTextByAttrValue(kSetupFaxModelPath, model.name, faxModel);
                // Every queue the confirmation page listed for the model (its driver begins with the
                // model's name), so that none is left naming a driver the clean-up deletes; an
                // empty name would take every queue of the machine.
                const bool listed = model.name[0] != L'\0' && wcsncmp(driver ? driver : L"", model.name,
                                                                       wcslen(model.name)) == 0;
                if (driver == nullptr || (!listed && wcscmp(driver, faxModel) != 0))
                    continue;
                if (wcsstr(TextOrEmpty(queues[i].pPortName), kWsdPortMarker) != nullptr)
                    RunPrinterUiRemoval(queues[i].pPrinterName, mayShowWindow);
                NoteQueueDeletion(outcome, queues[i].pPrinterName, kTraceDeletePrinter);
                // Refused while another queue still uses the driver; nothing to do about it here.
                DeletePrinterDriverExW(nullptr, nullptr, driver, DPD_DELETE_UNUSED_FILES, 0);
            }
        }
        std::free(buffer);
    }
    return outcome;
}

Outcome RemoveSinglePrinter(const ProgressTarget& progressTarget, const SuiteModelList& models,
                            const wchar_t* printerName, const wchar_t* driverName, int sharingCount,
                            bool mayShowWindow)
{
    Outcome outcome = NothingThere(kSinglePrinterRan);
    PostProgressPosition(progressTarget, kProgressStarted);
    wchar_t printer[kChosenNameCapacity] = {};
    wchar_t driver[kChosenNameCapacity] = {};
    // A cut name could be another queue's, or another driver's: it is traced, and not used.
    bool printerWhole = CopyText(printer, printerName);
    bool driverWhole = CopyText(driver, driverName);
    Trace(kTracePrinterNameLabel);
    Trace(printer);
    Trace(kTraceDriverNameLabel);
    Trace(driver);
    // An empty driver name would ask for the devices of every driver.
    bool printerNamed = printerWhole && printer[0] != L'\0';
    bool driverNamed = driverWhole && driver[0] != L'\0';

    if (printerNamed)
        RunPrinterUiRemoval(printer, mayShowWindow);
    PostProgressPosition(progressTarget, kProgressPrinterUiDone);

    // Gone already when the printer-UI command deleted it.
    if (printerNamed)
        NoteQueueDeletion(outcome, printer, nullptr);
    else if (!printerWhole)
        NoteNotRemoved(outcome, printer, ERROR_INVALID_PRINTER_NAME);
    PostProgressPosition(progressTarget, kProgressQueueDeleted);
    Sleep(kWaitAfterQueueDeletion);

    for (const SuiteModel& model : models) {
        MarkModelDevicesForReinstall(model.name);
        Sleep(kWaitAfterModelDevices);
    }

    if (sharingCount == 1 && SuiteHasScanner() && driverNamed)
        RemoveFlaggedDevices(driver);

    PostProgressPosition(progressTarget, kProgressDevicesDone);
    Sleep(kWaitAfterLateProgress);
    PostProgressPosition(progressTarget, kProgressComplete);
    Sleep(kWaitAfterLateProgress);
    return outcome;
}
