#include "sequence/uninstall_sequence.h"

#include "app/environment_probe.h"
#include "app/localized_text.h"
#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "base/processes.h"
#include "base/registry.h"
#include "base/status_codes.h"
#include "base/trace.h"
#include "cleanup/devices.h"
#include "cleanup/files_folders.h"
#include "cleanup/imaging_service.h"
#include "cleanup/registry_cleanup.h"
#include "cleanup/user_profiles.h"
#include "print/driver_packages.h"
#include "print/drivers_monitors.h"
#include "print/print_registry.h"
#include "print/printer_queues.h"
#include "res/resource_ids.h"
#include "setup/setup_description.h"

#include <windows.h>

#include <shlobj.h>
#include <winspool.h>

#include <cwchar>

namespace {

// Progress positions of the full uninstall, in the order they are reported.
constexpr int kProgressStarted = 5;
constexpr int kProgressPackagesDone = 20;
constexpr int kProgressQueuesDone = 30;
constexpr int kProgressScannerDone = 40;
constexpr int kProgressFilesDone = 50;
constexpr int kProgressRegistryDone = 60;
constexpr int kProgressStepsDone = 75;
constexpr int kProgressModelRegistryStarted = 80;
constexpr int kProgressComplete = 100;

// Fixed waits, in milliseconds. They give the system time to let go of what the previous step
// ended or removed (a process, a service, a file) before the next step touches it.
constexpr DWORD kWaitAfterEndedProgram = 50;
constexpr DWORD kWaitAfterPrinterOemInf = 200;
constexpr DWORD kWaitAfterDesktopShortcut = 10;
constexpr DWORD kWaitAfterImagingServiceStop = 1000;
constexpr DWORD kWaitAfterModelRegistry = 2000;
constexpr DWORD kWaitAfterDataFiles = 2000;
constexpr DWORD kWaitBeforeFinished = 200;

// The still-image service, stopped around the scanner file removal.
constexpr wchar_t kImagingService[] = L"stisvc";
constexpr DWORD kImagingServiceStopBudgetMs = 3000;


// Windows versions (codes of GetWindowsVersionCode) on which the driver packages stay in the
// driver store: XP, Server 2003 (also R2 and XP x64), Vista, Server 2008 and 2008 R2.
constexpr VersionCode kVersionsWithoutPackageRemoval[] = {7, 8, 9, 10, 12, 13, 14};

// USB printing devices are uninstalled from Windows 8 (6.2) on.
constexpr DWORD kUsbUninstallMajor = 6;
constexpr DWORD kUsbUninstallMinor = 2;

// Buffers.
constexpr size_t kSetupTextCapacity = 1024;
constexpr size_t kFolderPiecesCapacity = 512;
constexpr size_t kPathCapacity = 1024;
constexpr size_t kProgramFilesPathCapacity = 512;
constexpr size_t kWindowsFolderCapacity = 1024;
constexpr DWORD kDriverDirectoryBytes = 1024;
constexpr size_t kDriverDirectoryCapacity = kDriverDirectoryBytes / sizeof(wchar_t);
// A driver-directory entry is taken whole or not at all, up to this many characters.
constexpr size_t kDriverDirectoryEntryCapacity = 512;
constexpr size_t kShortcutNameCapacity = 1024;

constexpr wchar_t kShortcutExtension[] = L".lnk";

// A user's desktop folder, as the user's hive names it.
constexpr wchar_t kUserShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kDesktopValue[] = L"Desktop";
constexpr wchar_t kUserProfileVariable[] = L"%USERPROFILE%";
constexpr wchar_t kDefaultDesktopPiece[] = L"\\Desktop";

// The names of the steps in a run's list of outcomes, in the order a full run keeps them (a
// step that its condition skips keeps none).
constexpr wchar_t kStepSuitePrograms[] = L"suite programs";
constexpr wchar_t kStepPrinterPackages[] = L"printer driver packages";
constexpr wchar_t kStepFaxPackage[] = L"fax driver package";
constexpr wchar_t kStepScannerPackages[] = L"scanner driver packages";
constexpr wchar_t kStepPrinterQueues[] = L"printer queues";
constexpr wchar_t kStepUsbPrintDevices[] = L"USB printing devices";
constexpr wchar_t kStepPrinterFaxOemInfs[] = L"printer and fax OEM INF files";
constexpr wchar_t kStepScannerOemInfs[] = L"scanner OEM INF files";
constexpr wchar_t kStepScannerDevices[] = L"scanner devices";
constexpr wchar_t kStepScanToolShortcuts[] = L"scan tool shortcuts";
constexpr wchar_t kStepImagingServiceStop[] = L"imaging service stopped";
constexpr wchar_t kStepTwainFiles[] = L"TWAIN data sources";
constexpr wchar_t kStepDriversAndMonitors[] = L"printer drivers, port monitors and driver files";
constexpr wchar_t kStepProgramFiles[] = L"program files";
constexpr wchar_t kStepAppDataFolder[] = L"application-data folder";
constexpr wchar_t kStepProfileDataFolders[] = L"every profile's application-data folder";
constexpr wchar_t kStepDriverDirectoryEntries[] = L"printer-driver directory entries";
constexpr wchar_t kStepImagingServiceStart[] = L"imaging service started";
constexpr wchar_t kStepWindowsFolder[] = L"suite folder in the Windows folder";
constexpr wchar_t kStepPrintDriverKeys[] = L"printer driver registry keys";
constexpr wchar_t kStepPrinterKeys[] = L"printer registry keys";
constexpr wchar_t kStepSuiteUserKey[] = L"suite user key";
constexpr wchar_t kStepProfiles[] = L"every profile's shortcuts and user key";
constexpr wchar_t kStepMonitorAutostart[] = L"monitor autostart value";
constexpr wchar_t kStepWow64Keys[] = L"32-bit view keys";
constexpr wchar_t kStepFlaggedDevices[] = L"flagged devices marked for reinstall";
constexpr wchar_t kStepModelSubkeys[] = L"model subkeys of the printer class";
constexpr wchar_t kStepProgramFilesFolder[] = L"suite folder in Program Files";
constexpr wchar_t kStepModelRegistry[] = L"model registry pass";
constexpr wchar_t kStepUiDataFile[] = L"user-interface data file";
constexpr wchar_t kStepFaxDataFile[] = L"fax data file";
constexpr wchar_t kStepModelUsbDevices[] = L"model USB printing devices marked for reinstall";
constexpr wchar_t kStepSinglePrinter[] = L"the chosen printer queue";

// Trace texts.
constexpr wchar_t kTraceSpoolerNotStartedFormat[] = L"The print spooler does not run before the queues go, error %lu";
constexpr wchar_t kTraceImagingServicePaused[] = L"pause stisvc sucess";
constexpr wchar_t kTracePrintFilesStart[] = L"delete PRT files start!";
constexpr wchar_t kTracePrintFilesOver[] = L"delete PRT files over!";
constexpr wchar_t kTracePathTooLong[] = L"Skipped, the path would not fit:";
constexpr wchar_t kTraceFolderUnavailable[] = L"Skipped, this folder could not be read:";
constexpr wchar_t kTraceNoRunRequest[] = L"The worker has no run request: nothing was removed";

const SuiteModelList& ModelsOf(const WorkerContext& context)
{
    static const SuiteModelList kNoModels;
    return context.models != nullptr ? *context.models : kNoModels;
}

ProgressTarget TargetOf(const WorkerContext& context)
{
    return ProgressTarget(context.reportTarget, context.reportThread);
}

void Report(const WorkerContext& context, int percent)
{
    PostProgressPosition(TargetOf(context), percent);
}

// A label and the value it labels, as two trace lines.
void TraceWithValue(const wchar_t* label, const wchar_t* value)
{
    Trace(label);
    Trace(value);
}

void TraceFolderUnavailable(int csidl)
{
    Trace(kTraceFolderUnavailable);
    TraceFormat(L"%d", csidl);
}

// What RunRemovalSteps reads once at its start. An empty text means "not available": the steps
// that need it are skipped.
struct GatheredPlaces {
    wchar_t folderPieces[kFolderPiecesCapacity];
    wchar_t windowsFolder[kWindowsFolderCapacity];
    wchar_t driverDirectory[kDriverDirectoryCapacity];
};

void GatherPlaces(GatheredPlaces& places)
{
    // Without pieces (none listed, too long, or not below their base) the folder steps are
    // skipped: appending nothing would name the base folder itself.
    JoinSuiteFolderPieces(places.folderPieces);

    places.windowsFolder[0] = L'\0';
    UINT length = GetWindowsDirectoryW(places.windowsFolder, kWindowsFolderCapacity);
    if (length == 0 || length >= kWindowsFolderCapacity)
        places.windowsFolder[0] = L'\0';

    places.driverDirectory[0] = L'\0';
    DWORD needed = 0;
    if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(places.driverDirectory),
                                    kDriverDirectoryBytes, &needed))
        places.driverDirectory[0] = L'\0';
    places.driverDirectory[kDriverDirectoryCapacity - 1] = L'\0';
}

// base + folder pieces into path; false (with a trace line) when the whole path does not fit.
bool ComposePath(wchar_t* path, size_t capacity, const wchar_t* base, const wchar_t* piece)
{
    if (CopyText(path, capacity, base) && AppendText(path, capacity, piece))
        return true;
    Trace(kTracePathTooLong);
    Trace(base);
    Trace(piece);
    path[0] = L'\0';
    return false;
}

// Deletes base + folder pieces with everything in it, then the chain of its empty parents. The
// code is the tree deletion's (nothing to do when skipped); the chain's folders are counted too.
Outcome DeleteSuiteFolderBelow(const wchar_t* base, const wchar_t* folderPieces, size_t capacity)
{
    Outcome outcome = NothingThere(kNothingToDo);
    if (folderPieces[0] == L'\0' || base[0] == L'\0')
        return outcome;
    wchar_t path[kPathCapacity];
    if (!ComposePath(path, capacity < kPathCapacity ? capacity : kPathCapacity, base, folderPieces))
        return outcome;
    outcome = DeleteFolderTree(path);
    AddOutcome(outcome, RemoveEmptyFolderChain(path));
    return outcome;
}

// The suite folder below a shell folder (CSIDL), in a path buffer of `capacity` characters. A
// shell folder that cannot be read leaves the suite's folder unseen: not removed.
Outcome DeleteSuiteFolderBelowShellFolder(int csidl, const wchar_t* folderPieces, size_t capacity)
{
    if (folderPieces[0] == L'\0')
        return NothingThere(kNothingToDo);
    wchar_t base[MAX_PATH] = {};
    HRESULT read = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, base);
    if (FAILED(read) || base[0] == L'\0') {
        TraceFolderUnavailable(csidl);
        return NotRemoved(folderPieces, FAILED(read) ? static_cast<DWORD>(HRESULT_CODE(read)) : ERROR_PATH_NOT_FOUND,
                          kNothingToDo);
    }
    return DeleteSuiteFolderBelow(base, folderPieces, capacity);
}

Outcome EndSuitePrograms()
{
    SetupItemList programs;
    QuerySiblingList(kSetupStopProcessListPath, kSetupNoAttribute, programs);
    return TerminateProcessesByName(programs, kWaitAfterEndedProgram);
}

bool DriverPackagesStayOn(VersionCode code)
{
    for (VersionCode kept : kVersionsWithoutPackageRemoval) {
        if (code == kept)
            return true;
    }
    return false;
}

// A program without windows asks the driver-package library to show nothing.
void UninstallDriverPackagesForThisWindows(bool mayShowWindow, StepOutcomeList* outcomes)
{
    VersionCode code = 0;
    GetWindowsVersionCode(code);
    if (DriverPackagesStayOn(code))
        return;
    KeepStepOutcome(outcomes, kStepPrinterPackages, UninstallPrinterDriverPackages(mayShowWindow));
    KeepStepOutcome(outcomes, kStepFaxPackage, UninstallFaxDriverPackage(mayShowWindow));
    KeepStepOutcome(outcomes, kStepScannerPackages, UninstallScannerDriverPackages(mayShowWindow));
}

bool IsWindows8OrLater()
{
    WindowsVersionReading version;
    if (!ReadWindowsVersion(version))
        return false;
    return version.major > kUsbUninstallMajor ||
           (version.major == kUsbUninstallMajor && version.minor >= kUsbUninstallMinor);
}

// The OEM INF copies of the printer (first model) and, when the setup description names both
// halves, of the fax. The code is the printer pass's.
Outcome DeletePrinterAndFaxOemInfs()
{
    wchar_t model[kSetupTextCapacity] = {};
    wchar_t printerInf[kSetupTextCapacity] = {};
    QueryNodeText(kSetupModelListPath, model);
    QueryNodeText(kSetupPrinterInfPath, printerInf);
    Outcome outcome = DeleteOemInfFiles(model, printerInf);
    Sleep(kWaitAfterPrinterOemInf);

    wchar_t faxModel[kSetupTextCapacity] = {};
    wchar_t faxInf[kSetupTextCapacity] = {};
    QueryNodeText(kSetupFaxModelPath, faxModel);
    QueryNodeText(kSetupFaxInfPath, faxInf);
    if (faxModel[0] != L'\0' && faxInf[0] != L'\0')
        AddOutcome(outcome, DeleteOemInfFiles(faxModel, faxInf));
    return outcome;
}

// "<desktop>\<scan tool name> <model>.lnk" in one profile's desktop folder, for every model.
void DeleteScanToolShortcutsIn(const wchar_t* desktop, const wchar_t* toolName, const SuiteModelList& models,
                               Outcome& outcome)
{
    for (const SuiteModel& model : models) {
        wchar_t path[kPathCapacity];
        if (CopyText(path, desktop) && AppendText(path, L"\\") && AppendText(path, toolName) &&
            AppendText(path, L" ") && AppendText(path, model.name) && AppendText(path, kShortcutExtension))
            NoteDeletion(outcome, path, DeleteFileW(path) ? ERROR_SUCCESS : GetLastError());
        else
            TraceWithValue(kTracePathTooLong, model.name);
    }
}

// A profile's desktop folder as its hive names it (User Shell Folders, "%USERPROFILE%" read as
// the profile's folder), else "<profile>\Desktop".
void ReadProfileDesktop(const UserProfile& profile, HKEY hiveRoot, wchar_t (&desktop)[kPathCapacity])
{
    wchar_t stored[kPathCapacity] = {};
    ScopedKey folders;
    DWORD type = REG_NONE;
    bool read = hiveRoot != nullptr && OpenRegistryKey(hiveRoot, kUserShellFoldersKey, KEY_QUERY_VALUE, folders) &&
                ReadStringValue(folders.get(), kDesktopValue, (kPathCapacity - 1) * sizeof(wchar_t), stored,
                                kPathCapacity, type);
    const size_t prefix = wcslen(kUserProfileVariable);
    if (read && _wcsnicmp(stored, kUserProfileVariable, prefix) == 0 && CopyText(desktop, profile.folder) &&
        AppendText(desktop, stored + prefix))
        return;
    if (read && wcschr(stored, L'%') == nullptr && CopyText(desktop, stored))
        return;
    if (!CopyText(desktop, profile.folder) || !AppendText(desktop, kDefaultDesktopPiece))
        desktop[0] = L'\0';
}

// Every listed user's part of the suite that lies in the user's own profile and hive: the scan
// tool's desktop shortcuts (with the scanner) and the suite's key under Software. A hive that
// cannot be had is traced, and the next profile follows (its part uncounted: the trace names it).
Outcome CleanProfiles(const SuiteModelList& models, bool scanner)
{
    Outcome outcome = NothingThere();
    UserProfileList profiles;
    if (!ListUserProfiles(profiles))
        return outcome;
    wchar_t toolName[kShortcutNameCapacity] = {};
    if (scanner)
        LoadLocalizedText(IDS_SCAN_TOOL_SHORTCUT, toolName);
    for (const UserProfile& profile : profiles) {
        UserHive hive;
        bool opened = OpenUserHive(profile, hive);
        if (scanner) {
            wchar_t desktop[kPathCapacity] = {};
            ReadProfileDesktop(profile, opened ? hive.root : nullptr, desktop);
            if (desktop[0] != L'\0')
                DeleteScanToolShortcutsIn(desktop, toolName, models, outcome);
        }
        if (opened) {
            AddOutcome(outcome, DeleteSuiteUserKeyBelow(hive.root));
            CloseUserHive(hive);
        }
    }
    return outcome;
}

// "<desktop>\<scan tool name> <model>.lnk" for every model.
Outcome DeleteScanToolShortcuts(const SuiteModelList& models)
{
    Outcome outcome = NothingThere();
    wchar_t toolName[kShortcutNameCapacity] = {};
    LoadLocalizedText(IDS_SCAN_TOOL_SHORTCUT, toolName);
    wchar_t desktop[MAX_PATH] = {};
    bool haveDesktop = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)) &&
                       desktop[0] != L'\0';
    if (!haveDesktop)
        TraceFolderUnavailable(CSIDL_DESKTOPDIRECTORY);
    for (const SuiteModel& model : models) {
        wchar_t path[kPathCapacity];
        bool whole = CopyText(path, desktop) && AppendText(path, L"\\") && AppendText(path, toolName) &&
                     AppendText(path, L" ") && AppendText(path, model.name) && AppendText(path, kShortcutExtension);
        if (!whole) {
            Trace(kTracePathTooLong);
            Trace(model.name);
        } else if (haveDesktop) {
            // The desktop is the user's: a link on the way to the shortcut leaves it.
            DeleteSingleFile(path, false, &outcome);
        }
        Sleep(kWaitAfterDesktopShortcut);
    }
    return outcome;
}

// The scanner's parts, each kept as a step of its own: the OEM INF copies, the devices, the
// scan tool's shortcuts, the imaging service's stop and the TWAIN data sources.
void RemoveScannerParts(const SuiteModelList& models, StepOutcomeList* outcomes)
{
    SetupItemList oemInfs;
    QuerySiblingList(kSetupScannerOemListPath, kSetupIdAttribute, oemInfs);
    // The code is the first entry's pass's, as the printer's is in the printer and fax step.
    Outcome infs = NothingThere(kOemInfNothingToDo);
    for (size_t i = 0; i < oemInfs.size(); ++i) {
        Outcome pass = DeleteOemInfFiles(oemInfs[i].attribute, oemInfs[i].text);
        if (i == 0)
            infs = pass;
        else
            AddOutcome(infs, pass);
    }
    KeepStepOutcome(outcomes, kStepScannerOemInfs, infs);

    // The code is the scanner devices' walk's; the flagged devices' walk is counted with it.
    Outcome devices = RemoveScannerHidDevices();
    AddOutcome(devices, RemoveFlaggedDevices(L""));
    KeepStepOutcome(outcomes, kStepScannerDevices, devices);

    KeepStepOutcome(outcomes, kStepScanToolShortcuts, DeleteScanToolShortcuts(models));

    KeepStepOutcome(outcomes, kStepImagingServiceStop, StopImagingService(kImagingService, kImagingServiceStopBudgetMs));
    Trace(kTraceImagingServicePaused);
    Sleep(kWaitAfterImagingServiceStop);

    Outcome twain = DeleteTwainFilesByVersion();
    AddOutcome(twain, DeleteTwainFiles());
    KeepStepOutcome(outcomes, kStepTwainFiles, twain);
}

// The entries that the suite put into the printer-driver directory, each named by its text
// (a path below the directory).
Outcome DeleteDriverDirectoryEntries(const wchar_t* driverDirectory)
{
    Outcome outcome = NothingThere();
    // Without the directory an entry would be read from the current drive's root.
    if (driverDirectory[0] == L'\0')
        return outcome;
    SetupItemList entries;
    QuerySiblingList(kSetupDriverDirectoryEntriesPath, kSetupIdAttribute, entries);
    for (const SetupItem& entry : entries) {
        if (entry.text[0] == L'\0')
            continue;
        // An entry cut short could name another file or folder: only whole entries are used.
        if (wcslen(entry.text) >= kDriverDirectoryEntryCapacity) {
            TraceWithValue(kTracePathTooLong, entry.text);
            continue;
        }
        wchar_t path[kPathCapacity];
        if (ComposePath(path, kPathCapacity, driverDirectory, entry.text))
            AddOutcome(outcome, DeleteFolderTree(path));
    }
    return outcome;
}

Outcome MarkFlaggedDevicesForReinstall()
{
    Outcome outcome = NothingThere();
    SetupItemList flags;
    QuerySiblingList(kSetupDeviceFlagListPath, kSetupIdAttribute, flags);
    for (const SetupItem& flag : flags)
        MarkDevicesForReinstall(flag.text, &outcome);
    return outcome;
}

}  // namespace

DWORD WINAPI UninstallWorker(LPVOID workerContext)
{
    if (workerContext == nullptr)
        return 0;
    WorkerContext& context = *static_cast<WorkerContext*>(workerContext);
    if (context.request == nullptr) {
        Trace(kTraceNoRunRequest);
    } else if (context.request->modeFlag != 0) {
        RunFullUninstall(context);
    } else {
        wchar_t printer[sizeof(RunRequest::printerName) / sizeof(wchar_t)];
        wchar_t driver[sizeof(RunRequest::driverName) / sizeof(wchar_t)];
        CopyText(printer, context.request->printerName);
        CopyText(driver, context.request->driverName);
        KeepStepOutcome(context.outcomes, kStepSinglePrinter,
                        RemoveSinglePrinter(TargetOf(context), ModelsOf(context), printer, driver,
                                            context.request->sharingCount, !context.windowless));
    }
    PostProgressFinished(TargetOf(context));
    return 0;
}

int RunFullUninstall(WorkerContext& context)
{
    StepOutcomeList* outcomes = context.outcomes;
    Report(context, kProgressStarted);
    RunRemovalSteps(context);
    Report(context, kProgressModelRegistryStarted);
    KeepStepOutcome(outcomes, kStepModelRegistry, CleanModelRegistry(ModelsOf(context), context.startMenuProgramsPath));
    Sleep(kWaitAfterModelRegistry);
    KeepStepOutcome(outcomes, kStepUiDataFile, DeleteUiDataFile());
    KeepStepOutcome(outcomes, kStepFaxDataFile, DeleteFaxDataFile());
    Sleep(kWaitAfterDataFiles);
    KeepStepOutcome(outcomes, kStepModelUsbDevices, MarkModelUsbPrintDevices(context));
    Report(context, kProgressComplete);
    Sleep(kWaitBeforeFinished);
    return 1;
}

int RunRemovalSteps(WorkerContext& context)
{
    const SuiteModelList& models = ModelsOf(context);
    const bool scanner = SuiteHasScanner();

    StepOutcomeList* outcomes = context.outcomes;

    GatheredPlaces places;
    GatherPlaces(places);

    KeepStepOutcome(outcomes, kStepSuitePrograms, EndSuitePrograms());
    UninstallDriverPackagesForThisWindows(!context.windowless, outcomes);
    Report(context, kProgressPackagesDone);

    // The queues are deleted through the spooler: one found stopped is started first.
    DWORD spoolerError = ERROR_SUCCESS;
    if (!StartPrintSpoolerWhenStopped(spoolerError))
        TraceFormat(kTraceSpoolerNotStartedFormat, static_cast<unsigned long>(spoolerError));
    KeepStepOutcome(outcomes, kStepPrinterQueues, RemoveSuitePrinterQueues(models, !context.windowless));
    if (IsWindows8OrLater())
        KeepStepOutcome(outcomes, kStepUsbPrintDevices, UninstallUsbPrintDevices(!context.windowless));
    Report(context, kProgressQueuesDone);

    KeepStepOutcome(outcomes, kStepPrinterFaxOemInfs, DeletePrinterAndFaxOemInfs());
    if (scanner)
        RemoveScannerParts(models, outcomes);
    Report(context, kProgressScannerDone);

    Trace(kTracePrintFilesStart);
    KeepStepOutcome(outcomes, kStepDriversAndMonitors, RemovePrintDriversAndMonitors());
    Trace(kTracePrintFilesOver);
    KeepStepOutcome(outcomes, kStepProgramFiles, DeleteProgramFiles());
    KeepStepOutcome(outcomes, kStepAppDataFolder,
                    DeleteSuiteFolderBelowShellFolder(CSIDL_APPDATA, places.folderPieces, kPathCapacity));
    KeepStepOutcome(outcomes, kStepProfileDataFolders, DeleteProfileDataFolders());
    KeepStepOutcome(outcomes, kStepDriverDirectoryEntries, DeleteDriverDirectoryEntries(places.driverDirectory));
    Report(context, kProgressFilesDone);

    if (scanner)
        KeepStepOutcome(outcomes, kStepImagingServiceStart, StartImagingService(kImagingService));
    KeepStepOutcome(outcomes, kStepWindowsFolder,
                    DeleteSuiteFolderBelow(places.windowsFolder, places.folderPieces, kPathCapacity));
    KeepStepOutcome(outcomes, kStepPrintDriverKeys, CleanPrintDriverRegistry(models));
    KeepStepOutcome(outcomes, kStepPrinterKeys, CleanPrintersRegistry(HKEY_LOCAL_MACHINE, kPrintersKeyPath, models));
    KeepStepOutcome(outcomes, kStepSuiteUserKey, DeleteSuiteUserKey());
    KeepStepOutcome(outcomes, kStepProfiles, CleanProfiles(models, scanner));
    KeepStepOutcome(outcomes, kStepMonitorAutostart, DeleteMonitorAutostart());
    if (IsNative64BitSystem() && scanner)
        KeepStepOutcome(outcomes, kStepWow64Keys, DeleteWow64SuiteKeys(kWow64SoftwareKeyPath));
    Report(context, kProgressRegistryDone);

    KeepStepOutcome(outcomes, kStepFlaggedDevices, MarkFlaggedDevicesForReinstall());
    KeepStepOutcome(outcomes, kStepModelSubkeys, DeleteModelSubkeys());
    KeepStepOutcome(outcomes, kStepProgramFilesFolder,
                    DeleteSuiteFolderBelowShellFolder(CSIDL_PROGRAM_FILES, places.folderPieces,
                                                      kProgramFilesPathCapacity));
    Report(context, kProgressStepsDone);
    return 0;
}

Outcome MarkModelUsbPrintDevices(const WorkerContext& context)
{
    Outcome outcome = NothingThere();
    for (const SuiteModel& model : ModelsOf(context))
        AddOutcome(outcome, MarkModelDevicesForReinstall(model.name));
    return outcome;
}

Outcome CleanEveryUserProfile(const SuiteModelList& models, bool scanner)
{
    return CleanProfiles(models, scanner);
}
