// UninstallQuiet.exe: the suite's uninstaller for deployment engines (Intune, Configuration
// Manager, start-up scripts, Ansible). The wizard's start-up rules, refusals and worker, with no
// window at all: one line per progress report on standard output, refusals and errors on
// standard error, and an exit code by the Windows Installer convention. It never restarts
// Windows; 3010 tells the engine that a restart finishes the removal.
#include "app/constants.h"
#include "app/environment_gate.h"
#include "app/environment_probe.h"
#include "app/installed_place.h"
#include "app/removal_guard.h"
#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "base/library_search.h"
#include "base/trace.h"
#include "cleanup/exit_script.h"
#include "cleanup/files_folders.h"
#include "console/quiet_log.h"
#include "console/worker_wait.h"
#include "platform/mfc/afx_core.h"
#include "print/drivers_monitors.h"
#include "print/printer_queues.h"
#include "sequence/leftovers.h"
#include "sequence/start_checks.h"
#include "sequence/uninstall_sequence.h"
#include "setup/setup_description.h"

#include <windows.h>

#include <winspool.h>

#include <cwchar>

namespace {

constexpr wchar_t kPrinterSwitch[] = L"--printer";
constexpr wchar_t kHelpSwitches[][8] = {L"--help", L"-h", L"/?"};
constexpr wchar_t kLogSwitches[][8] = {L"--log", L"/log"};
constexpr size_t kLogPathCapacity = 1024;

constexpr wchar_t kUsage[] =
    L"Usage: UninstallQuiet.exe [--printer NAME | --help] [--log FILE]\n"
    L"\n"
    L"Removes the Vellix printer suite without any window: every printer, driver, program,\n"
    L"file and registry entry of the suite, or with --printer only the printer queue NAME\n"
    L"(a queue of the suite). Run it as an administrator from the suite's Setup folder.\n"
    L"--log FILE (or /log FILE) appends what the run did to FILE (UTF-8).\n"
    L"\n"
    L"Exit codes:\n"
    L"     0  the printer was removed, or no printer of that name is installed (--printer)\n"
    L"  3010  the suite was removed; restart Windows to finish\n"
    L"  1618  not now: the uninstaller already runs, a printer of the suite still holds\n"
    L"        print jobs, or the suite's scanner program runs; try again later\n"
    L"  1603  failed: no readable SetupInfo.xml, no administrator rights, not in the suite's\n"
    L"        installed place, the print spooler cannot be reached, or something of the suite\n"
    L"        is still there after the run (listed; run it again)\n"
    L"    87  bad command line, or NAME is not a printer of the suite\n";

// How long the worker may run. A full removal takes about a minute, and each of its waits has a
// budget of its own (services, the printer-UI command, each ended program); this only ends a
// run that something holds for good, such as a window that no one in session 0 can answer, so
// that an engine without a time limit of its own (a start-up script) is not held for ever.
constexpr DWORD kWorkerBudgetMs = 60 * 60 * 1000;

// What the program was asked on its command line.
enum class Request { kFull, kSinglePrinter, kHelp, kInvalid };

// Writes one line, as UTF-16 to a console and as UTF-8 to a pipe or file. A stream that cannot
// be written to (closed by the caller) loses the line: the exit code still says everything.
void WriteLine(DWORD stream, const wchar_t* text)
{
    HANDLE handle = GetStdHandle(stream);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text == nullptr)
        return;
    wchar_t line[2048] = {};
    CopyText(line, text);
    AppendText(line, L"\r\n");
    const int length = static_cast<int>(wcslen(line));
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, line, static_cast<DWORD>(length), &written, nullptr);
        return;
    }
    char bytes[sizeof(line) * 2] = {};
    int size = WideCharToMultiByte(CP_UTF8, 0, line, length, bytes, static_cast<int>(sizeof(bytes)), nullptr, nullptr);
    if (size > 0)
        WriteFile(handle, bytes, static_cast<DWORD>(size), &written, nullptr);
}

void Say(const wchar_t* text)
{
    WriteLine(STD_OUTPUT_HANDLE, text);
    LogLine(text);
}

void Complain(const wchar_t* text)
{
    WriteLine(STD_ERROR_HANDLE, text);
    LogLine(text);
}

void ComplainFormat(const wchar_t* format, const wchar_t* value)
{
    wchar_t line[1024] = {};
    _snwprintf(line, 1023, format, value);
    Complain(line);
}

bool IsHelpSwitch(const wchar_t* argument)
{
    for (const wchar_t* help : kHelpSwitches) {
        if (_wcsicmp(argument, help) == 0)
            return true;
    }
    return false;
}

bool IsLogSwitch(const wchar_t* argument)
{
    for (const wchar_t* log : kLogSwitches) {
        if (_wcsicmp(argument, log) == 0)
            return true;
    }
    return false;
}

// Takes "--log FILE" (or "/log FILE", once, anywhere) out of the arguments: the others keep their
// order. False when the switch has no file after it or comes twice.
bool TakeLogSwitch(int& count, wchar_t** arguments, wchar_t (&logPath)[kLogPathCapacity])
{
    int kept = 1;
    bool taken = false;
    for (int i = 1; i < count; ++i) {
        if (!IsLogSwitch(arguments[i])) {
            arguments[kept++] = arguments[i];
            continue;
        }
        if (taken || i + 1 >= count || arguments[i + 1][0] == L'\0' || !CopyText(logPath, arguments[i + 1])) {
            Complain(L"UninstallQuiet: --log needs one file name (at most 1023 characters)");
            return false;
        }
        taken = true;
        ++i;
    }
    count = kept;
    return true;
}

// The request, and for --printer the name (which must fit a run request whole).
Request ReadCommandLine(int count, wchar_t** arguments, wchar_t (&printerName)[256])
{
    if (count <= 1)
        return Request::kFull;
    if (count == 2 && IsHelpSwitch(arguments[1]))
        return Request::kHelp;
    if (count == 3 && _wcsicmp(arguments[1], kPrinterSwitch) == 0) {
        if (arguments[2][0] == L'\0' || !CopyText(printerName, arguments[2])) {
            Complain(L"UninstallQuiet: --printer needs the name of a printer of the suite (at most 255 characters)");
            return Request::kInvalid;
        }
        return Request::kSinglePrinter;
    }
    for (int i = 1; i < count; ++i) {
        if (!IsHelpSwitch(arguments[i]) && _wcsicmp(arguments[i], kPrinterSwitch) != 0) {
            ComplainFormat(L"UninstallQuiet: unknown argument \"%ls\"; see UninstallQuiet.exe --help", arguments[i]);
            return Request::kInvalid;
        }
    }
    Complain(L"UninstallQuiet: the arguments do not go together; see UninstallQuiet.exe --help");
    return Request::kInvalid;
}

// Administrator rights in effect (elevated, or SYSTEM) on an NT-family Windows, told in words.
// Unlike the wizard, which Windows elevates on its way in, this program is started as it is:
// an administrator at a prompt that is not elevated holds the group for deny only, and would
// remove next to nothing.
bool PassesEnvironmentGate()
{
    EnvironmentRefusal refusal = CheckElevatedEnvironmentQuietly();
    if (refusal == EnvironmentRefusal::kNotAdministrator)
        Complain(L"UninstallQuiet: administrator rights are needed; run it elevated or as SYSTEM. Nothing was removed.");
    else if (refusal == EnvironmentRefusal::kNotElevated)
        Complain(L"UninstallQuiet: administrator rights are not in effect (a prompt that is not elevated); run it "
                 L"from an elevated prompt or as SYSTEM. Nothing was removed.");
    else if (refusal == EnvironmentRefusal::kPlatformNotSupported)
        Complain(L"UninstallQuiet: this Windows is not supported. Nothing was removed.");
    return refusal == EnvironmentRefusal::kNone;
}

// A local queue of that name exists (whoever it belongs to).
bool QueueExists(const wchar_t* name)
{
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<wchar_t*>(name), &printer, nullptr))
        return false;
    ClosePrinter(printer);
    return true;
}

bool IsListed(const SuitePrinterList& printers, const wchar_t* name)
{
    for (const SuitePrinter& printer : printers) {
        if (wcscmp(printer.printerName, name) == 0)
            return true;
    }
    return false;
}

void SayProgress(int percent)
{
    wchar_t line[64] = {};
    _snwprintf(line, 63, L"progress %d%%", percent);
    Say(line);
}

// Runs the worker on a thread of its own and prints its reports as they come, until the thread
// has ended; false when the worker could not be started (nothing was removed then). A worker
// that has not ended in its time ends the process with 1603.
bool RunWorker(WorkerContext& context)
{
    MSG message = {};
    // The queue must exist before the worker posts its first report to it.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    context.reportTarget = nullptr;
    context.reportThread = GetCurrentThreadId();
    context.windowless = true;
    DWORD threadId = 0;
    HANDLE worker = CreateThread(nullptr, 0, &UninstallWorker, &context, 0, &threadId);
    if (worker == nullptr) {
        Complain(L"UninstallQuiet: the uninstall could not be started. Nothing was removed.");
        return false;
    }
    if (WaitForWorker(worker, kWorkerBudgetMs, &SayProgress) != WorkerWaitResult::kEnded) {
        // The worker still runs and uses the libraries, the description and the guard: the
        // process ends here, which stops it where it is and lets everything go at once.
        Complain(L"UninstallQuiet: the removal did not end within an hour and was stopped where it was; run it again "
                 L"to finish.");
        // The log's last line, as at a normal end.
        LogLine(L"exit code 1603: failed, or something of the suite is left; run it again");
        ExitProcess(ERROR_INSTALL_FAILURE);
    }
    CloseHandle(worker);
    return true;
}

// --printer with a name that is not a queue of the suite: another vendor's queue is refused; a
// name no queue has is nothing to do, so that a second run of the same command succeeds.
DWORD AnswerUnlistedPrinter(const wchar_t* printerName)
{
    if (QueueExists(printerName) || QueueIsStillThere(printerName)) {
        ComplainFormat(L"UninstallQuiet: \"%ls\" is not a printer of the suite; it is left alone.", printerName);
        return ERROR_INVALID_PARAMETER;
    }
    wchar_t line[512] = {};
    _snwprintf(line, 511, L"No printer named \"%ls\" is installed; nothing to remove.", printerName);
    Say(line);
    return ERROR_SUCCESS;
}

// One log line for a step: what it did, and the first thing it could not remove.
void LogStepOutcome(const wchar_t* step, const Outcome& outcome)
{
    wchar_t line[1024] = {};
    if (outcome.kind == OutcomeKind::kNotRemoved)
        _snwprintf(line, 1023, L"step %ls: %ls (%u removed, %u not removed; first: \"%ls\", error %lu)", step,
                   OutcomeWord(outcome.kind), outcome.removed, outcome.notRemoved, outcome.what,
                   static_cast<unsigned long>(outcome.error));
    else
        _snwprintf(line, 1023, L"step %ls: %ls (%u removed)", step, OutcomeWord(outcome.kind), outcome.removed);
    LogLine(line);
}

// One log line per step of the run.
void LogStepOutcomes(const StepOutcomeList& outcomes)
{
    for (const StepOutcome& step : outcomes)
        LogStepOutcome(step.step, step.outcome);
}

// After a full run: the suite's system folder, and the exit script that deletes this program
// and the folders it leaves empty once the process has ended.
void RemoveSystemFolderAndPrograms(ResourceLibraries& libraries)
{
    ReleaseResourceLibraries(libraries);
    LogStepOutcome(L"suite system folder", RemoveSuiteFolderBelowSystem());
    // Held until the process ends: the script waits for that.
    static ExitScriptHolds holds;
    if (!WriteAndStartExitScript(holds))
        Complain(L"UninstallQuiet: the clean-up script could not be started; UninstallQuiet.exe and its folder stay "
                 L"behind.");
    else
        LogLine(L"the clean-up script deletes UninstallQuiet.exe, and what stays of its folder, once this program "
                L"has ended");
}

// One line for each thing of the suite still there: those only another run removes on standard
// error, those a restart clears on standard output; all in the log.
void ListLeftovers(const LeftoverCheck& check)
{
    for (const Leftover& left : check.left) {
        wchar_t line[512] = {};
        if (left.pending)
            _snwprintf(line, 511, L"Pending a restart: %ls \"%ls\" (not running)", LeftoverKindWord(left.kind),
                       left.name);
        else if (left.error != ERROR_SUCCESS)
            _snwprintf(line, 511, L"UninstallQuiet: left: %ls \"%ls\" (error %lu)", LeftoverKindWord(left.kind),
                       left.name, static_cast<unsigned long>(left.error));
        else
            _snwprintf(line, 511, L"UninstallQuiet: left: %ls \"%ls\"", LeftoverKindWord(left.kind), left.name);
        if (left.pending)
            Say(line);
        else
            Complain(line);
    }
    for (const Leftover& kept : check.keptBySpoolerGap) {
        wchar_t line[512] = {};
        _snwprintf(line, 511, L"not counted: %ls \"%ls\" kept by a spooler that refuses the deletion flags (error %lu)",
                   LeftoverKindWord(kept.kind), kept.name, static_cast<unsigned long>(kept.error));
        LogLine(line);
    }
    if (check.packagesUnknown)
        LogLine(L"not checked: the driver store (the suite's driver-package library is gone)");
    if (check.left.empty())
        LogLine(L"left: nothing of the suite that this program can see");
}

// The full run's answer from what is still there: everything kept for another run while
// anything but pending work is left; else the system folder and the programs go.
DWORD EndFullRun(const SuiteModelList& models, ResourceLibraries& libraries)
{
    LeftoverCheck check;
    FindSuiteLeftovers(models, check);
    ListLeftovers(check);
    if (NeedsAnotherRun(check)) {
        Complain(L"UninstallQuiet: the suite is not completely removed; SetupInfo.xml and the uninstaller stay. Run "
                 L"it again (after a restart if a printer is still in use).");
        return ERROR_INSTALL_FAILURE;
    }
    RemoveSystemFolderAndPrograms(libraries);
    Say(L"The suite was removed. Restart Windows to finish.");
    return ERROR_SUCCESS_REBOOT_REQUIRED;
}

// Queues can only be removed through the spooler: one found stopped is started, and one that
// does not answer ends the run before anything is touched.
bool SpoolerCanBeReached()
{
    DWORD error = ERROR_SUCCESS;
    if (!StartPrintSpoolerWhenStopped(error))
        TraceFormat(L"The print spooler was not seen running, error %lu", static_cast<unsigned long>(error));
    if (PrintSpoolerAnswers(error))
        return true;
    wchar_t line[256] = {};
    _snwprintf(line, 255, L"UninstallQuiet: the print spooler cannot be reached (error %lu). Nothing was removed.",
               static_cast<unsigned long>(error));
    Complain(line);
    return false;
}

// The spooler, the request, the refusals, the run and its end, on a loaded description.
DWORD CheckAndRun(Request request, const wchar_t* printerName, const SuiteModelList& models,
                  ResourceLibraries& libraries)
{
    if (!SpoolerCanBeReached()) {
        if (request == Request::kSinglePrinter) {
            if (QueueIsStillThere(printerName))
                ComplainFormat(L"UninstallQuiet: left: printer queue \"%ls\"", printerName);
        } else {
            LeftoverCheck check;
            FindSuiteLeftovers(models, check);
            ListLeftovers(check);
        }
        return ERROR_INSTALL_FAILURE;
    }
    SuitePrinterList printers;
    ListSuitePrinters(models, printers);
    RunRequest runRequest;
    if (request == Request::kSinglePrinter) {
        if (!IsListed(printers, printerName))
            return AnswerUnlistedPrinter(printerName);
        runRequest.modeFlag = 0;
        CopyText(runRequest.printerName, printerName);
        ChooseSinglePrinter(printers, runRequest);
    } else {
        runRequest.modeFlag = 1;
    }
    if (IsPrinterInUse(runRequest, printers)) {
        Complain(L"UninstallQuiet: a printer of the suite still holds print jobs; try again when they are printed or "
                 L"cancelled. Nothing was removed.");
        return ERROR_INSTALL_ALREADY_RUNNING;
    }
    if (IsScannerProgramRunning()) {
        Complain(L"UninstallQuiet: the suite's scanner program is running; try again when it has been closed. "
                 L"Nothing was removed.");
        return ERROR_INSTALL_ALREADY_RUNNING;
    }
    StepOutcomeList outcomes;
    WorkerContext context;  // the worker has ended when RunWorker returns
    context.request = &runRequest;
    context.models = &models;
    context.outcomes = &outcomes;
    Say(runRequest.modeFlag == 1 ? L"Removing the suite." : L"Removing the printer.");
    if (!RunWorker(context))
        return ERROR_INSTALL_FAILURE;
    LogStepOutcomes(outcomes);
    if (runRequest.modeFlag == 1)
        return EndFullRun(models, libraries);
    if (QueueIsStillThere(printerName)) {
        ComplainFormat(L"UninstallQuiet: left: printer queue \"%ls\"", printerName);
        return ERROR_INSTALL_FAILURE;
    }
    Say(L"The printer was removed.");
    return ERROR_SUCCESS;
}

// What the wizard's host reads at start-up, then the run; the libraries are let go at the end.
DWORD UninstallAsRequested(Request request, const wchar_t* printerName)
{
    if (!LoadSetupDescription()) {
        Complain(L"UninstallQuiet: SetupInfo.xml beside the program is missing or cannot be read. Nothing was removed.");
        return ERROR_INSTALL_FAILURE;
    }
    ReadSuiteValues();
    SuiteModelList models;
    BuildSuiteModelList(models);
    // The worker takes texts (the scan tool's shortcut name) from the language library.
    ResourceLibraries libraries = {};
    LoadLanguageResources(libraries);
    DWORD exitCode = CheckAndRun(request, printerName, models, libraries);
    ReleaseResourceLibraries(libraries);
    return exitCode;
}

// One removal at a time, across sessions (app/removal_guard.h): held for the whole run, beside
// a wizard that holds it too. The wizard's own single-instance mutex is not looked at: its plain
// name lives in each session apart, and in session 0 any user could make it first.
DWORD UninstallAsTheOnlyInstance(Request request, const wchar_t* printerName)
{
    RemovalGuard guard;
    RemovalGuardResult taken = AcquireRemovalGuard(DefaultRemovalGuardPlaces(), guard);
    if (taken == RemovalGuardResult::kHeld) {
        Complain(L"UninstallQuiet: the uninstaller is already running (the wizard or another run); try again later. "
                 L"Nothing was removed.");
        return ERROR_INSTALL_ALREADY_RUNNING;
    }
    if (taken != RemovalGuardResult::kTaken) {
        Complain(L"UninstallQuiet: it could not make sure that no other removal runs; try again later. Nothing was "
                 L"removed.");
        return ERROR_INSTALL_ALREADY_RUNNING;
    }
    DWORD exitCode = UninstallAsRequested(request, printerName);
    ReleaseRemovalGuard(guard);
    return exitCode;
}


// The exit code's meaning, for the log.
const wchar_t* ExitCodeMeaning(DWORD exitCode)
{
    switch (exitCode) {
    case ERROR_SUCCESS:
        return L"done";
    case ERROR_SUCCESS_REBOOT_REQUIRED:
        return L"the suite was removed; a restart finishes it";
    case ERROR_INSTALL_ALREADY_RUNNING:
        return L"not now; try again later";
    case ERROR_INSTALL_FAILURE:
        return L"failed, or something of the suite is left; run it again";
    case ERROR_INVALID_PARAMETER:
        return L"bad command line";
    default:
        break;
    }
    return L"";
}

}  // namespace

int wmain(int argumentCount, wchar_t** arguments)
{
    // Before anything is loaded at run time.
    RestrictLibrarySearchToSystemFolder();
    // Texts are taken from this program until a language library is loaded.
    AFX_MODULE_STATE* moduleState = AfxGetModuleState();
    moduleState->m_hCurrentInstanceHandle = GetModuleHandleW(nullptr);
    moduleState->m_hCurrentResourceHandle = moduleState->m_hCurrentInstanceHandle;

    wchar_t logPath[kLogPathCapacity] = {};
    int count = argumentCount;
    bool logSwitchRead = TakeLogSwitch(count, arguments, logPath);
    if (logPath[0] != L'\0')
        OpenQuietLog(logPath);
    wchar_t started[2048] = L"command line: ";
    AppendText(started, GetCommandLineW());
    LogLine(started);
    Trace(GetCommandLineW());

    wchar_t printerName[256] = {};
    DWORD exitCode = ERROR_SUCCESS;
    Request request = logSwitchRead ? ReadCommandLine(count, arguments, printerName) : Request::kInvalid;
    if (request == Request::kHelp) {
        Say(kUsage);
    } else if (request == Request::kInvalid) {
        exitCode = ERROR_INVALID_PARAMETER;
    } else if (!RunsFromInstalledLocation(GetModuleHandleW(nullptr))) {
        Complain(L"UninstallQuiet: it runs only from the suite's Setup folder, three folder levels below the system "
                 L"folder. Nothing was removed.");
        exitCode = ERROR_INSTALL_FAILURE;
    } else if (!PassesEnvironmentGate()) {
        exitCode = ERROR_INSTALL_FAILURE;
    } else {
        exitCode = UninstallAsTheOnlyInstance(request, printerName);
    }
    wchar_t line[256] = {};
    _snwprintf(line, 255, L"exit code %lu: %ls", static_cast<unsigned long>(exitCode), ExitCodeMeaning(exitCode));
    LogLine(line);
    CloseQuietLog();
    return static_cast<int>(exitCode);
}
