#include "sequence/uninstall_sequence.h"

#include "app/environment_probe.h"
#include "app/localized_text.h"
#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "base/processes.h"
#include "base/registry.h"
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

// The names of the steps in a run's list of outcomes.
constexpr wchar_t kStepPrinterPackages[] = L"printer driver packages";
constexpr wchar_t kStepFaxPackage[] = L"fax driver package";
constexpr wchar_t kStepScannerPackages[] = L"scanner driver packages";
constexpr wchar_t kStepPrinterQueues[] = L"printer queues";
constexpr wchar_t kStepDriversAndMonitors[] = L"printer drivers, port monitors and driver files";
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

// Deletes base + folder pieces with everything in it, then the chain of its empty parents.
void DeleteSuiteFolderBelow(const wchar_t* base, const wchar_t* folderPieces, size_t capacity)
{
    if (folderPieces[0] == L'\0' || base[0] == L'\0')
        return;
    wchar_t path[kPathCapacity];
    if (!ComposePath(path, capacity < kPathCapacity ? capacity : kPathCapacity, base, folderPieces))
        return;
    DeleteFolderTree(path);
    RemoveEmptyFolderChain(path);
}

// The suite folder below a shell folder (CSIDL), in a path buffer of `capacity` characters.
void DeleteSuiteFolderBelowShellFolder(int csidl, const wchar_t* folderPieces, size_t capacity)
{
    if (folderPieces[0] == L'\0')
        return;
    wchar_t base[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, base)) || base[0] == L'\0') {
        TraceFolderUnavailable(csidl);
        return;
    }
    DeleteSuiteFolderBelow(base, folderPieces, capacity);
}

void EndSuitePrograms()
{
    SetupItemList programs;
    QuerySiblingList(kSetupStopProcessListPath, kSetupNoAttribute, programs);
    TerminateProcessesByName(programs, kWaitAfterEndedProgram);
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
// halves, of the fax.
void DeletePrinterAndFaxOemInfs()
{
    wchar_t model[kSetupTextCapacity] = {};
    wchar_t printerInf[kSetupTextCapacity] = {};
    QueryNodeText(kSetupModelListPath, model);
    QueryNodeText(kSetupPrinterInfPath, printerInf);
    DeleteOemInfFiles(model, printerInf);
    Sleep(kWaitAfterPrinterOemInf);

    wchar_t faxModel[kSetupTextCapacity] = {};
    wchar_t faxInf[kSetupTextCapacity] = {};
    QueryNodeText(kSetupFaxModelPath, faxModel);
    QueryNodeText(kSetupFaxInfPath, faxInf);
    if (faxModel[0] != L'\0' && faxInf[0] != L'\0')
        DeleteOemInfFiles(faxModel, faxInf);
}

// "<desktop>\<scan tool name> <model>.lnk" in one profile's desktop folder, for every model.
void DeleteScanToolShortcutsIn(const wchar_t* desktop, const wchar_t* toolName, const SuiteModelList& models)
{
    for (const SuiteModel& model : models) {
        wchar_t path[kPathCapacity];
        if (CopyText(path, desktop) && AppendText(path, L"\\") && AppendText(path, toolName) &&
            AppendText(path, L" ") && AppendText(path, model.name) && AppendText(path, kShortcutExtension))
            DeleteFileW(path);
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
// cannot be had is traced, and the next profile follows.
void CleanProfiles(const SuiteModelList& models, bool scanner)
{
    UserProfileList profiles;
    if (!ListUserProfiles(profiles))
        return;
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
                DeleteScanToolShortcutsIn(desktop, toolName, models);
        }
        if (opened) {
            DeleteSuiteUserKeyBelow(hive.root);
            CloseUserHive(hive);
        }
    }
}

// "<desktop>\<scan tool name> <model>.lnk" for every model.
void DeleteScanToolShortcuts(const SuiteModelList& models)
{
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
            DeleteSingleFile(path, false);
        }
        Sleep(kWaitAfterDesktopShortcut);
    }
}

void RemoveScannerParts(const SuiteModelList& models)
{
    SetupItemList oemInfs;
    QuerySiblingList(kSetupScannerOemListPath, kSetupIdAttribute, oemInfs);
    for (const SetupItem& oemInf : oemInfs)
        DeleteOemInfFiles(oemInf.attribute, oemInf.text);

    RemoveScannerHidDevices();
    RemoveFlaggedDevices(L"");

    DeleteScanToolShortcuts(models);

    StopImagingService(kImagingService, kImagingServiceStopBudgetMs);
    Trace(kTraceImagingServicePaused);
    Sleep(kWaitAfterImagingServiceStop);

    DeleteTwainFilesByVersion();
    DeleteTwainFiles();
}

// The entries that the suite put into the printer-driver directory, each named by its text
// (a path below the directory).
void DeleteDriverDirectoryEntries(const wchar_t* driverDirectory)
{
    // Without the directory an entry would be read from the current drive's root.
    if (driverDirectory[0] == L'\0')
        return;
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
            DeleteFolderTree(path);
    }
}

void MarkFlaggedDevicesForReinstall()
{
    SetupItemList flags;
    QuerySiblingList(kSetupDeviceFlagListPath, kSetupIdAttribute, flags);
    for (const SetupItem& flag : flags)
        MarkDevicesForReinstall(flag.text);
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
    Report(context, kProgressStarted);
    RunRemovalSteps(context);
    Report(context, kProgressModelRegistryStarted);
    CleanModelRegistry(ModelsOf(context), context.startMenuProgramsPath);
    Sleep(kWaitAfterModelRegistry);
    DeleteUiDataFile();
    DeleteFaxDataFile();
    Sleep(kWaitAfterDataFiles);
    MarkModelUsbPrintDevices(context);
    Report(context, kProgressComplete);
    Sleep(kWaitBeforeFinished);
    return 1;
}

int RunRemovalSteps(WorkerContext& context)
{
    const SuiteModelList& models = ModelsOf(context);
    const bool scanner = SuiteHasScanner();

    GatheredPlaces places;
    GatherPlaces(places);

    EndSuitePrograms();
    UninstallDriverPackagesForThisWindows(!context.windowless, context.outcomes);
    Report(context, kProgressPackagesDone);

    // The queues are deleted through the spooler: one found stopped is started first.
    DWORD spoolerError = ERROR_SUCCESS;
    if (!StartPrintSpoolerWhenStopped(spoolerError))
        TraceFormat(kTraceSpoolerNotStartedFormat, static_cast<unsigned long>(spoolerError));
    KeepStepOutcome(context.outcomes, kStepPrinterQueues, RemoveSuitePrinterQueues(models, !context.windowless));
    if (IsWindows8OrLater())
        UninstallUsbPrintDevices(!context.windowless);
    Report(context, kProgressQueuesDone);

    DeletePrinterAndFaxOemInfs();
    if (scanner)
        RemoveScannerParts(models);
    Report(context, kProgressScannerDone);

    Trace(kTracePrintFilesStart);
    KeepStepOutcome(context.outcomes, kStepDriversAndMonitors, RemovePrintDriversAndMonitors());
    Trace(kTracePrintFilesOver);
    DeleteProgramFiles();
    DeleteSuiteFolderBelowShellFolder(CSIDL_APPDATA, places.folderPieces, kPathCapacity);
    DeleteProfileDataFolders();
    DeleteDriverDirectoryEntries(places.driverDirectory);
    Report(context, kProgressFilesDone);

    if (scanner)
        StartImagingService(kImagingService);
    DeleteSuiteFolderBelow(places.windowsFolder, places.folderPieces, kPathCapacity);
    CleanPrintDriverRegistry(models);
    CleanPrintersRegistry(HKEY_LOCAL_MACHINE, kPrintersKeyPath, models);
    DeleteSuiteUserKey();
    CleanProfiles(models, scanner);
    DeleteMonitorAutostart();
    if (IsNative64BitSystem() && scanner)
        DeleteWow64SuiteKeys(kWow64SoftwareKeyPath);
    Report(context, kProgressRegistryDone);

    MarkFlaggedDevicesForReinstall();
    DeleteModelSubkeys();
    DeleteSuiteFolderBelowShellFolder(CSIDL_PROGRAM_FILES, places.folderPieces, kProgramFilesPathCapacity);
    Report(context, kProgressStepsDone);
    return 0;
}

void MarkModelUsbPrintDevices(const WorkerContext& context)
{
    for (const SuiteModel& model : ModelsOf(context))
        MarkModelDevicesForReinstall(model.name);
}

void CleanEveryUserProfile(const SuiteModelList& models, bool scanner)
{
    CleanProfiles(models, scanner);
}
