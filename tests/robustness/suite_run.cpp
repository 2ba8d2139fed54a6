/*
 * Runs the demo suite's whole uninstall sequence inside this process and reports what it changed.
 * RunFullUninstallOnDemoSuite installs the suite with an external tool, adds printer queues and
 * keeps a neighbour program running. It replaces the Sleep and OutputDebugStringW imports so the
 * worker's waits are short and its trace lines are kept. It then snapshots the prefix, runs
 * RunFullUninstall on a worker thread, and takes a second snapshot and an inventory. The worker's
 * thread ID, the saved originals and the trace are globals shared by the test thread and the
 * overrides.
 */
#include "suite_run.h"

#include "wizard_run.h"
#include "app/environment_probe.h"
#include "app/suite_values.h"
#include "import_override.h"
#include "played_windows.h"
#include "platform/mfc/afx_core.h"
#include "platform_state.h"
#include "sequence/uninstall_sequence.h"
#include "setup/setup_description.h"
#include "setup_writer.h"
#include "ui/wizard_state.h"

#include <winspool.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

// Five minutes for the whole sequence; past that the run is marked unfinished but is still waited
// for.
constexpr DWORD kSequenceBudgetMs = 300000;
// Example: on the worker, Sleep(2000) becomes Sleep(10) while Sleep(5) stays as it is.
constexpr DWORD kLongestWorkerWaitMs = 10;
const wchar_t kQueuePort[] = L"WSD-7A11C0DE-0001";
// The idle tool is copied to this path and stands for another vendor's program that the uninstall
// must leave running.
const wchar_t kNeighbourProgram[] = L"C:\\Program Files\\Contoso\\ContosoTray.exe";

using SleepFunction = void(WINAPI*)(DWORD);
using DebugStringFunction = void(WINAPI*)(LPCWSTR);
// Both are filled from the ImportOverride objects before the worker starts; the overrides call
// through them.
SleepFunction g_sleep = nullptr;
DebugStringFunction g_debugString = nullptr;
// Stays 0 outside a run, so ShortSleep then shortens nothing.
DWORD g_workerThread = 0;
std::mutex g_traceLock;
// Guarded by g_traceLock, because the worker and other threads may trace at the same time.
std::vector<std::wstring> g_trace;

// The sequence's fixed waits are cut short on the worker thread; polling loops still poll.
void WINAPI ShortSleep(DWORD milliseconds)
{
    if (GetCurrentThreadId() == g_workerThread && milliseconds > kLongestWorkerWaitMs)
        milliseconds = kLongestWorkerWaitMs;
    g_sleep(milliseconds);
}

void WINAPI RecordTrace(LPCWSTR text)
{
    {
        std::lock_guard<std::mutex> hold(g_traceLock);
        // A null text is kept as an empty line; the call then goes on to the real
        // OutputDebugStringW.
        g_trace.emplace_back(text ? text : L"");
    }
    g_debugString(text);
}

struct SequenceArguments {
    WorkerContext* context;
};

// Thread entry; it returns 0 whatever the sequence did.
DWORD WINAPI RunSequence(LPVOID parameter)
{
    RunFullUninstall(*static_cast<WorkerContext*>(parameter));
    return 0;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Both folders come back lower case and without a trailing backslash, the form TakePrefixSnapshot
// compares with. GetTempPathW ends its result with a backslash, which the loop strips.
std::vector<std::wstring> SkippedFolders()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring userTemp = LowerCase(temp);
    while (!userTemp.empty() && userTemp.back() == L'\\')
        userTemp.pop_back();
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    return {userTemp, LowerCase(std::wstring(windows) + L"\\temp")};
}

// Kept across runs, so a program started by one run is reused by the next while it still runs.
HANDLE g_neighbourProcess = nullptr;

// The neighbour's own program runs through every uninstall: no name of the suite's may end it.
void StartNeighbourProgram()
{
    // A zero-length wait that times out means the process is still running, so there is nothing to
    // do.
    if (g_neighbourProcess != nullptr && WaitForSingleObject(g_neighbourProcess, 0) == WAIT_TIMEOUT)
        return;
    if (g_neighbourProcess != nullptr)
        CloseHandle(g_neighbourProcess);
    g_neighbourProcess = nullptr;
    MakeFolders(L"C:\\Program Files\\Contoso");
    CopyFileW((ToolsFolder() + L"\\suite-idle.exe").c_str(), kNeighbourProgram, FALSE);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::wstring commandLine = Quoted(kNeighbourProgram);
    // CreateProcessW may write into its command line, so a writable buffer is passed rather than a
    // literal.
    if (CreateProcessW(kNeighbourProgram, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        // Only the process handle is kept, for the liveness check after a run and for
        // RemoveEverything.
        CloseHandle(process.hThread);
        g_neighbourProcess = process.hProcess;
    }
}

// Level-2 printer info on the fixed port with the winprint processor. The result is not passed
// back, so a queue that could not be added is simply absent.
void AddQueue(const std::wstring& name, const std::wstring& driver)
{
    PRINTER_INFO_2W info = {};
    info.pPrinterName = const_cast<wchar_t*>(name.c_str());
    info.pPortName = const_cast<wchar_t*>(kQueuePort);
    info.pDriverName = const_cast<wchar_t*>(driver.c_str());
    info.pPrintProcessor = const_cast<wchar_t*>(L"winprint");
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (printer != nullptr)
        ClosePrinter(printer);
}

// Does nothing when the queue cannot be opened.
void DeleteQueue(const std::wstring& name)
{
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &printer, &access)) {
        DeletePrinter(printer);
        ClosePrinter(printer);
    }
}

// In the prefix's temporary folder: the executable's folder is shared by the runs of its shards,
// each in a prefix of its own.
std::wstring WriteDescription(const std::string& xml)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"hostile";
    MakeFolders(folder);
    std::wstring path = folder + L"\\SetupInfo.xml";
    WriteTextFile(path, xml);
    return path;
}

}  // namespace

// A missing file gives an empty string.
std::string DemoDescriptionText()
{
    std::ifstream file(Narrow(DemoDescription()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

SuiteRun RunFullUninstallOnDemoSuite(const std::string& xml, const std::vector<std::wstring>& extraQueues,
                                     void (*beforeRun)(), void (*afterRun)())
{
    SuiteRun run;
    // What is missing of the suite is made again; the neighbours are there from the first run on.
    run.installed = RunTool(Quoted(ToolsFolder() + L"\\suite-install.exe") + L" " + Quoted(DemoDescription()) +
                                L" --start-programs",
                            &run.installOutput) == 0;
    // On a failed install the result carries only installed and installOutput.
    if (!run.installed)
        return run;
    for (const std::wstring& queue : extraQueues)
        AddQueue(queue, L"Vellix LX-2100 Series");
    StartNeighbourProgram();

    // The overrides live until the function returns, so they cover both snapshots and the run; the
    // originals are read from them before the worker starts.
    ImportOverride sleep("kernel32.dll", "Sleep", reinterpret_cast<const void*>(&ShortSleep));
    ImportOverride debugString("kernel32.dll", "OutputDebugStringW", reinterpret_cast<const void*>(&RecordTrace));
    PlayWindowsVersion windows10;
    g_sleep = sleep.original<SleepFunction>();
    g_debugString = debugString.original<DebugStringFunction>();
    {
        std::lock_guard<std::mutex> hold(g_traceLock);
        g_trace.clear();
    }

    std::vector<std::wstring> skipped = SkippedFolders();
    // Taken after the install and the extra queues, so only what the uninstall itself changes
    // shows in lost.
    PrefixSnapshot before = TakePrefixSnapshot(skipped);

    // The description lies below the user's temporary folder, which both snapshots leave out, so
    // writing it is not seen as a change. If it fails to load, finished stays false and lost stays
    // empty.
    if (!LoadSetupDescriptionFrom(WriteDescription(xml).c_str()))
        return run;
    ReadSuiteValues();
    SuiteModelList models;
    BuildSuiteModelList(models);
    AfxSetResourceHandle(GetModuleHandleW(nullptr));  // string 243 comes from this executable
    HWND window = CreateWindowExW(0, L"STATIC", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    RunRequest request;
    request.modeFlag = 1;
    WorkerContext context;
    context.reportTarget = window;
    context.request = &request;
    context.models = &models;

    if (beforeRun)
        beforeRun();
    DWORD started = GetTickCount();
    DWORD threadId = 0;
    // Created suspended so that g_workerThread holds the worker's ID before its first Sleep;
    // otherwise its early waits would not be shortened.
    HANDLE thread = CreateThread(nullptr, 0, &RunSequence, &context, CREATE_SUSPENDED, &threadId);
    g_workerThread = threadId;
    ResumeThread(thread);
    run.finished = WaitForSingleObject(thread, kSequenceBudgetMs) == WAIT_OBJECT_0;
    if (!run.finished)
        WaitForSingleObject(thread, INFINITE);  // the context lives on this stack
    // Includes any time spent past the budget.
    run.milliseconds = GetTickCount() - started;
    CloseHandle(thread);
    // Cleared before afterRun, so waits made there are not shortened.
    g_workerThread = 0;
    if (afterRun)
        afterRun();
    {
        std::lock_guard<std::mutex> hold(g_traceLock);
        run.trace = g_trace;
    }
    DestroyWindow(window);
    UnloadSetupDescription();

    // Taken after the description is unloaded and the window destroyed.
    PrefixSnapshot after = TakePrefixSnapshot(skipped);
    run.lost = LostEntries(before, after);
    run.neighbourProcessRuns = g_neighbourProcess != nullptr && WaitForSingleObject(g_neighbourProcess, 0) == WAIT_TIMEOUT;

    Inventory inventory = TakeInventory();
    run.neighboursAbsent = inventory.neighboursAbsent;
    run.suitePresent = inventory.suitePresent;
    for (const std::wstring& line : inventory.lines) {
        // Keeps inventory lines that start with "neighbour," and end with ", absent"; the size
        // check keeps compare in range for short lines.
        if (line.rfind(L"neighbour,", 0) == 0 && line.size() > 8 && line.compare(line.size() - 8, 8, L", absent") == 0)
            run.absentNeighbours.push_back(line);
    }
    // The extra queues are removed only after the second snapshot.
    for (const std::wstring& queue : extraQueues)
        DeleteQueue(queue);
    return run;
}

void RemoveEverything()
{
    RemoveDemoSuite();
    // Waits up to 5 s for the process to end, so that its program file is no longer in use when it
    // is deleted below.
    if (g_neighbourProcess != nullptr) {
        TerminateProcess(g_neighbourProcess, 0);
        WaitForSingleObject(g_neighbourProcess, 5000);
        CloseHandle(g_neighbourProcess);
        g_neighbourProcess = nullptr;
    }
    DeleteFileW(kNeighbourProgram);
}

std::vector<std::wstring> RefusalLines(const std::vector<std::wstring>& trace)
{
    // Marks are case-sensitive substrings, so both spellings are listed. A trace line holding any
    // mark is joined with the line after it, so "Not deleted, the path is outside the suite's
    // folders:" and the path make one line. The break adds each trace line once, and exact
    // duplicates are kept only once.
    static const wchar_t* const kMarks[] = {L"refused", L"Refused", L"not ", L"Not ", L"Skipped", L"skipped",
                                            L"Left in place", L"outside", L"does not"};
    std::vector<std::wstring> lines;
    for (size_t i = 0; i < trace.size(); ++i) {
        for (const wchar_t* mark : kMarks) {
            if (trace[i].find(mark) != std::wstring::npos) {
                // A label is followed by the value it labels.
                std::wstring line = trace[i];
                if (i + 1 < trace.size())
                    line += L" " + trace[i + 1];
                if (std::find(lines.begin(), lines.end(), line) == lines.end())
                    lines.push_back(line);
                break;
            }
        }
    }
    return lines;
}
