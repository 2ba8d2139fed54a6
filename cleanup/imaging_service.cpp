#include "cleanup/imaging_service.h"

#include "app/environment_probe.h"
#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "base/handle_guards.h"
#include "base/outcome.h"
#include "base/path_steps.h"
#include "base/registry.h"
#include "base/services.h"
#include "base/status_codes.h"
#include "base/trace.h"
#include "setup/setup_description.h"

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <vector>

namespace {

// ---- setup description ---------------------------------------------------------------
// The TWAIN lists per Windows family: destination folders, each with an ID, and the data
// sources, tied to a destination by an attribute carrying its ID. Large enough for the base
// path, the longer family text and the destination step.
constexpr size_t kTwainQueryPathCapacity = 64;
constexpr size_t kFamilyTagCapacity = 16;

// ---- paths ---------------------------------------------------------------------------
constexpr size_t kWindowsDirectoryCapacity = 256;
// A TWAIN file path is the Windows drive, a destination, a backslash and a file name. One that
// does not fit whole is not deleted: cut short, it could name another file.
constexpr size_t kTwainFilePathCapacity = 1024;

constexpr wchar_t kTraceTwainFileDeleted[] = L"Delete the TWAIN file:";
constexpr wchar_t kTraceTwainPathTooLong[] = L"Not deleted, the TWAIN file path is too long:";
constexpr wchar_t kTraceServiceNotRunningFormat[] = L"The service %ls is not running after its start, error %lu";
constexpr wchar_t kTraceTwainPathRefused[] = L"Not deleted, the TWAIN destination or file name leaves its folder:";

// ---- scanner registry entries ----------------------------------------------------------
constexpr wchar_t kSoftwareKey[] = L"Software\\";
constexpr wchar_t kWow64SoftwareKey[] = L"SOFTWARE\\Wow6432Node";
constexpr const wchar_t* kScannerEntryNames[] = {L"Printer", L"Scanner", L"Scantool"};
// "Software\<model>" for any model name the model list holds (a longer name is refused).
constexpr size_t kModelKeyPathCapacity = std::size(kSoftwareKey) - 1 + kModelNameMaxLength + 1;

// The still-image service and its dependents are read with the process-record status call,
// after sleeping the hint as reported, and their stop budget, the caller's for the whole
// operation, is over only once it is past.
constexpr ServiceWaitRule kStopWait = {ServiceStatusCall::Process,
                                       ServiceWaitOrder::SleepThenRead,
                                       ServiceHintSleep::AsReported,
                                       ServiceBudget::Given,
                                       ServiceBudgetEnd::PastEnd,
                                       /*onlyWhilePending=*/false,
                                       /*alreadyRunningIsStarted=*/false};
// A stop already under way is waited for the same way, but only while it is pending.
constexpr ServiceWaitRule kStopUnderWayWait = {ServiceStatusCall::Process,
                                               ServiceWaitOrder::SleepThenRead,
                                               ServiceHintSleep::AsReported,
                                               ServiceBudget::Given,
                                               ServiceBudgetEnd::PastEnd,
                                               /*onlyWhilePending=*/true,
                                               /*alreadyRunningIsStarted=*/false};
// The start, already running counting as made, is waited for while it is pending, by Windows'
// rule for wait hints, for as long as the check point grows within each wait hint.
constexpr ServiceWaitRule kStartWait = {ServiceStatusCall::Process,
                                        ServiceWaitOrder::SleepThenRead,
                                        ServiceHintSleep::WindowsRule,
                                        ServiceBudget::HintSinceProgress,
                                        ServiceBudgetEnd::PastEnd,
                                        /*onlyWhilePending=*/true,
                                        /*alreadyRunningIsStarted=*/true};

bool StopDependent(SC_HANDLE manager, const wchar_t* dependentName, TickBudget& budget)
{
    bool stopped = false;
    ScopedService dependent(OpenServiceW(manager, dependentName, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (dependent.valid()) {
        SERVICE_STATUS_PROCESS status = {};
        stopped = StopServiceAndWait(dependent.get(), kStopWait, budget, status) == ServiceWaitEnd::Reached;
    }
    return stopped;
}

// Stops the active dependents in the order listed. False at the first one that cannot be
// stopped, or when they cannot be listed.
bool StopActiveDependents(SC_HANDLE manager, SC_HANDLE service, TickBudget& budget)
{
    bool stopped = false;
    DWORD bytesNeeded = 0;
    DWORD count = 0;
    // Asked without a buffer, the call succeeds only when there is nothing to list.
    if (EnumDependentServicesW(service, SERVICE_ACTIVE, nullptr, 0, &bytesNeeded, &count)) {
        stopped = true;
    } else if (GetLastError() == ERROR_MORE_DATA) {
        std::vector<ENUM_SERVICE_STATUSW> records(bytesNeeded / sizeof(ENUM_SERVICE_STATUSW) + 1);
        DWORD capacity = static_cast<DWORD>(records.size() * sizeof(ENUM_SERVICE_STATUSW));
        count = 0;
        if (EnumDependentServicesW(service, SERVICE_ACTIVE, records.data(), capacity, &bytesNeeded, &count)) {
            stopped = true;
            for (DWORD i = 0; i < count && i < records.size() && stopped; ++i)
                stopped = StopDependent(manager, records[i].lpServiceName, budget);
        }
    }
    return stopped;
}

// The stop on the opened service: a stop already under way is waited for; otherwise the
// dependents are stopped first, then the service itself. Stopped by this call: removed; found
// stopped: nothing there; not stopped at the end: not removed, with the last refusal or the
// time that ran out.
Outcome StopOpenedService(SC_HANDLE manager, SC_HANDLE service, const wchar_t* serviceName, TickBudget& budget)
{
    Outcome outcome = NothingThere();
    SERVICE_STATUS_PROCESS status = {};
    bool read = ReadServiceStatus(service, ServiceStatusCall::Process, status);
    DWORD error = read ? ERROR_SERVICE_REQUEST_TIMEOUT : GetLastError();
    const bool foundStopped = read && status.dwCurrentState == SERVICE_STOPPED;
    if (read &&
        WaitForServiceState(service, SERVICE_STOPPED, kStopUnderWayWait, budget, status) ==
            ServiceWaitEnd::LeftPending) {
        if (!StopActiveDependents(manager, service, budget))
            error = ERROR_DEPENDENT_SERVICES_RUNNING;
        else if (StopServiceAndWait(service, kStopWait, budget, status) == ServiceWaitEnd::Refused)
            error = GetLastError();
    }
    if (foundStopped)
        return outcome;
    if (read && status.dwCurrentState == SERVICE_STOPPED)
        NoteRemoved(outcome);
    else
        NoteNotRemoved(outcome, serviceName, error);
    return outcome;
}

// Starts the opened service and waits while it starts and makes progress; a start that fails
// for a passing reason is asked again, since a run must not leave the scanner without its
// service. True when the last status read is not running (traced with the last request's
// error); false when none could be read. `refusal`: the last request's error.
bool StartOpenedService(SC_HANDLE service, const wchar_t* serviceName, DWORD& refusal, DWORD& lastState)
{
    SERVICE_STATUS_PROCESS status = {};
    refusal = ERROR_SUCCESS;
    // The wait's budget is the service's own wait hint, renewed while it makes progress.
    StartServiceAskingAgain(service, kStartWait, 0, status, refusal);
    if (status.dwCurrentState != SERVICE_RUNNING)
        TraceFormat(kTraceServiceNotRunningFormat, serviceName, static_cast<unsigned long>(refusal));
    lastState = status.dwCurrentState;
    // Every service state is 1 or more: 0 is still the record's start, nothing was read.
    return status.dwCurrentState != 0 && status.dwCurrentState != SERVICE_RUNNING;
}

// The Windows directory without its last component, "C:" for C:\Windows; false when the
// directory cannot be read whole.
bool ReadWindowsDrive(wchar_t (&drive)[kWindowsDirectoryCapacity])
{
    UINT length = GetWindowsDirectoryW(drive, kWindowsDirectoryCapacity);
    bool read = length != 0 && length < kWindowsDirectoryCapacity;
    if (read)
        DropLastComponent(drive);
    else
        drive[0] = L'\0';
    return read;
}

// The model's key in the 32-bit view goes when nothing is left below it (one that still holds
// something stays by design, and is not counted).
void DeleteWow64ModelKey(const wchar_t* modelName, Outcome& outcome)
{
    ScopedKey software;
    if (OpenRegistryKey(HKEY_LOCAL_MACHINE, kWow64SoftwareKey, KEY_READ | KEY_WRITE, software) &&
        RegDeleteKeyW(software.get(), modelName) == ERROR_SUCCESS)
        NoteRemoved(outcome);
}

// A service that cannot be opened: none of that name is nothing there; any other refusal
// leaves it as it was.
void NoteUnopenedService(Outcome& outcome, const wchar_t* serviceName, DWORD error)
{
    if (error != ERROR_SERVICE_DOES_NOT_EXIST)
        NoteNotRemoved(outcome, serviceName, error);
}

// The TWAIN file path of `destination` and `fileName` on the Windows drive, with `separator`
// between them; false when it does not fit whole (traced).
bool ComposeTwainFilePath(const wchar_t* drive, const wchar_t* destination, const wchar_t* separator,
                          const wchar_t* fileName, wchar_t (&filePath)[kTwainFilePathCapacity])
{
    // A destination that climbs or does not start at the drive's root, or a file name with a
    // folder of its own, would name another vendor's file.
    if (!IsFolderPieceBelowBase(destination) || !IsPlainFileName(fileName)) {
        filePath[0] = L'\0';
        Trace(kTraceTwainPathRefused);
        Trace(destination);
        Trace(fileName);
        return false;
    }
    bool whole = CopyText(filePath, drive) && AppendText(filePath, destination) && AppendText(filePath, separator) &&
                 AppendText(filePath, fileName);
    if (!whole) {
        Trace(kTraceTwainPathTooLong);
        Trace(filePath);
    }
    return whole;
}

}  // namespace

Outcome StopImagingService(const wchar_t* serviceName, DWORD budgetMs)
{
    Outcome outcome = NothingThere();
    TickBudget budget = TickBudget::StartingNow(budgetMs);
    ScopedService manager;
    ScopedService service;
    if (OpenServiceWith(serviceName, SC_MANAGER_CONNECT, SERVICE_STOP | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS,
                        manager, service))
        outcome = StopOpenedService(manager.get(), service.get(), serviceName, budget);
    else
        NoteUnopenedService(outcome, serviceName, GetLastError());
    return outcome;
}

Outcome StartImagingService(const wchar_t* serviceName)
{
    Outcome outcome = NothingThere(kServiceRunsOrUnknownAfterStart);
    ScopedService manager;
    ScopedService service;
    if (OpenServiceWith(serviceName, SC_MANAGER_ALL_ACCESS, SERVICE_ALL_ACCESS, manager, service)) {
        DWORD refusal = ERROR_SUCCESS;
        DWORD lastState = 0;
        bool notRunning = StartOpenedService(service.get(), serviceName, refusal, lastState);
        outcome.code = notRunning ? kServiceNotRunningAfterStart : kServiceRunsOrUnknownAfterStart;
        // Running at the end (started, or found running): the step's work is done.
        if (lastState == SERVICE_RUNNING)
            NoteRemoved(outcome);
        else
            NoteNotRemoved(outcome, serviceName, refusal != ERROR_SUCCESS ? refusal : ERROR_SERVICE_NOT_ACTIVE);
    } else {
        NoteUnopenedService(outcome, serviceName, GetLastError());
    }
    return outcome;
}

Outcome DeleteTwainFilesByVersion()
{
    Outcome outcome = NothingThere();
    wchar_t drive[kWindowsDirectoryCapacity] = {};
    if (ReadWindowsDrive(drive)) {
        wchar_t familyTag[kFamilyTagCapacity] = {};
        GetOsFamilyTag(familyTag, kFamilyTagCapacity);
        wchar_t destinationPath[kTwainQueryPathCapacity] = {};
        ComposeTwainVersionDestinationsPath(destinationPath, kTwainQueryPathCapacity, familyTag);

        SetupItemList destinations;
        QueryNodeList(destinationPath, kSetupIdAttribute, destinations);
        for (const SetupItem& destination : destinations) {
            SetupItemList sources;
            if (IsSetupDescriptionLoaded())
                QueryListByAttrValue(kSetupTwainVersionSourcesPath, destination.attribute, sources);
            for (const SetupItem& source : sources) {
                wchar_t filePath[kTwainFilePathCapacity] = {};
                if (ComposeTwainFilePath(drive, destination.text, L"\\", FileNamePart(source.text), filePath)) {
                    // A file in use or missing stays as it is; the path is traced either way.
                    DWORD error = DeleteFileW(filePath) ? ERROR_SUCCESS : GetLastError();
                    Trace(kTraceTwainFileDeleted);
                    Trace(filePath);
                    NoteDeletion(outcome, filePath, error);
                }
            }
        }
    }
    return outcome;
}

Outcome DeleteTwainFiles()
{
    Outcome outcome = NothingThere();
    wchar_t drive[kWindowsDirectoryCapacity] = {};
    if (ReadWindowsDrive(drive)) {
        SetupItemList destinations;
        SetupItemList sources;
        QueryNodeList(kSetupTwainDestinationsPath, kSetupNoAttribute, destinations);
        QueryNodeList(kSetupTwainSourcesPath, kSetupNoAttribute, sources);
        for (const SetupItem& destination : destinations) {
            for (const SetupItem& source : sources) {
                // The destination brings its own closing backslash.
                wchar_t filePath[kTwainFilePathCapacity] = {};
                DWORD attributes = INVALID_FILE_ATTRIBUTES;
                if (ComposeTwainFilePath(drive, destination.text, L"", FileNamePart(source.text), filePath))
                    attributes = GetFileAttributesW(filePath);
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                    DWORD error = DeleteFileW(filePath) ? ERROR_SUCCESS : GetLastError();  // a file in use stays
                    Trace(filePath);
                    NoteDeletion(outcome, filePath, error);
                }
            }
        }
    }
    return outcome;
}

Outcome DeleteScannerRegistryEntries(const wchar_t* modelName)
{
    Outcome outcome = NothingThere(kNothingToDo);
    int& result = outcome.code;
    if (modelName != nullptr && modelName[0] != L'\0') {
        if (IsNative64BitSystem() && SuiteHasScanner())
            DeleteWow64ModelKey(modelName, outcome);
        // A model name too long for the path is not cut: the shorter name could be another
        // product's key.
        wchar_t keyPath[kModelKeyPathCapacity] = {};
        ScopedKey modelKey;
        if (CopyText(keyPath, kSoftwareKey) && AppendText(keyPath, modelName) &&
            OpenRegistryKey(HKEY_LOCAL_MACHINE, keyPath, KEY_READ | KEY_WRITE, modelKey)) {
            for (const wchar_t* name : kScannerEntryNames) {
                DeleteKeyWithoutSubkeys(modelKey.get(), name, outcome);
                NoteDeletion(outcome, name, static_cast<DWORD>(RegDeleteValueW(modelKey.get(), name)));
            }
            result = kDone;
        }
    }
    return outcome;
}
