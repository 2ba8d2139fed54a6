// The wizard in this process, as the program runs it: the host and its pages made from the
// shipped libraries, real printer queues of the prefix, message boxes answered from another
// thread, stand-in worker threads. Imports are overridden for Wine's gaps (job counts), to make
// faults happen (no worker thread) and for the two calls that must never really run here: the
// exit script's start (it would delete this test) and the restart; the shutdown privilege's
// enabling, which Wine does not ask for, is recorded on its way.
#include "ui/complete_page.h"
#include "ui/confirm_page.h"
#include "cleanup/exit_script.h"
#include "ui/main_dialog.h"
#include "ui/progress_page.h"

#include "app/localized_text.h"
#include "base/bounded_text.h"
#include "base/processes.h"
#include "res/resource_ids.h"
#include "import_override.h"
#include "platform_state.h"
#include "setup_writer.h"
#include "trace_recorder.h"
#include "wizard_test_support.h"

#include <commctrl.h>
#include <shellapi.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The progress message and its codes as numbers, not through the program's header: the page
// must take what the worker posts even when a constant there changes.
constexpr UINT kProgressMessage = WM_USER + 1095;
constexpr WPARAM kPositionCode = 289;
constexpr WPARAM kFinishedCode = 530;

// ---- calls that never really run in these tests ------------------------------------------
// The exit script's cmd is recorded, never started (the script would delete this test
// executable); any other program starts as it would.
struct ScriptStart {
    std::wstring application;
    std::wstring commandLine;
    std::wstring directory;
    DWORD flags;
};
std::vector<ScriptStart> g_shellStarts;
decltype(&CreateProcessW) g_realCreateProcess = nullptr;

BOOL WINAPI RecordScriptStart(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                              LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD flags, LPVOID environment,
                              LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process)
{
    const std::wstring name = application ? application : L"";
    if (name.size() < 8 || _wcsicmp(name.c_str() + name.size() - 8, L"\\cmd.exe") != 0)
        return g_realCreateProcess(application, commandLine, processSecurity, threadSecurity, inheritHandles, flags,
                                   environment, directory, startup, process);
    g_shellStarts.push_back({name, commandLine ? commandLine : L"", directory ? directory : L"", flags});
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &process->hProcess, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &process->hThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return TRUE;
}

// The exit script folders in the Windows temporary folder.
size_t ScriptFolderCount()
{
    wchar_t pattern[MAX_PATH] = {};
    GetWindowsDirectoryW(pattern, MAX_PATH);
    wcscat(pattern, L"\\Temp\\VxUninstall-*");
    size_t count = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

std::vector<UINT> g_restarts;
// What led up to the restart, in order: "enable <privilege>" for each privilege the program
// enabled, then at the restart how many exit scripts were started and whether the suite's
// system folder (g_suiteSystemFolder) was still there.
std::vector<std::wstring> g_restartSteps;
std::wstring g_suiteSystemFolder;

BOOL WINAPI RecordExitWindows(UINT flags, DWORD)
{
    g_restarts.push_back(flags);
    g_restartSteps.push_back(L"restart after " + std::to_wstring(g_shellStarts.size()) + L" script start(s), folder " +
                             (FolderExists(g_suiteSystemFolder) ? L"there" : L"gone"));
    return TRUE;
}

using AdjustPrivilegesFunction = BOOL(WINAPI*)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);
AdjustPrivilegesFunction g_adjustPrivileges = nullptr;

BOOL WINAPI RecordAdjustPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES privileges, DWORD size,
                                   PTOKEN_PRIVILEGES previous, PDWORD returned)
{
    if (disableAll)
        g_restartSteps.push_back(L"disable all");
    for (DWORD i = 0; privileges != nullptr && i < privileges->PrivilegeCount; ++i) {
        wchar_t name[64] = {};
        DWORD length = 64;
        LookupPrivilegeNameW(nullptr, &privileges->Privileges[i].Luid, name, &length);
        bool enable = (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
        g_restartSteps.push_back(std::wstring(enable ? L"enable " : L"change ") + name);
    }
    return g_adjustPrivileges(token, disableAll, privileges, size, previous, returned);
}

// Message-box styles as the program asked for them (the box itself is real).
using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
MessageBoxFunction g_messageBox = nullptr;
std::vector<UINT> g_boxStyles;

int WINAPI RecordMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style)
{
    g_boxStyles.push_back(style);
    return g_messageBox(owner, text, caption, style);
}

// ---- busy queues (Wine's spooler reports no jobs) ----------------------------------------
using GetPrinterFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD);
GetPrinterFunction g_getPrinter = nullptr;
std::set<std::wstring> g_busyQueues;
std::vector<std::wstring> g_jobQuestions;

BOOL WINAPI BusyGetPrinter(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed)
{
    BOOL read = g_getPrinter(printer, level, buffer, size, needed);
    if (read && level == 2 && buffer) {
        auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
        g_jobQuestions.push_back(info->pPrinterName ? info->pPrinterName : L"");
        info->cJobs = g_busyQueues.count(g_jobQuestions.back()) ? 2 : 0;
    }
    return read;
}

BOOL WINAPI BusyEnumJobs(HANDLE, DWORD, DWORD jobCount, DWORD, LPBYTE, DWORD size, LPDWORD needed, LPDWORD returned)
{
    *returned = 0;
    *needed = jobCount * static_cast<DWORD>(sizeof(JOB_INFO_2W));
    if (size < *needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *returned = jobCount;
    return TRUE;
}

HANDLE WINAPI RefuseCreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// The template of the page whose creation is refused; every other dialog is made. Told by its
// template, not by counting creations: other dialogs (the progress page's own, boxes) may come
// first.
const DLGTEMPLATE* g_refusedTemplate = nullptr;
// The import's own function: a call through the name would come back to the override.
decltype(&CreateDialogIndirectParamW) g_realCreateDialog = nullptr;

HWND WINAPI RefuseOneTemplate(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND parent, DLGPROC procedure,
                              LPARAM parameter)
{
    if (dialogTemplate == g_refusedTemplate) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return g_realCreateDialog(instance, dialogTemplate, parent, procedure, parameter);
}

// The template as the pages load it, from the language library in use.
const DLGTEMPLATE* PageTemplate(UINT templateId)
{
    HINSTANCE resources = AfxGetResourceHandle();
    HRSRC found = FindResourceW(resources, MAKEINTRESOURCEW(templateId), RT_DIALOG);
    HGLOBAL loaded = found ? LoadResource(resources, found) : nullptr;
    return loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
}

std::wstring WindowText(HWND window)
{
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}

std::wstring Localized(UINT id)
{
    wchar_t text[1024] = {};
    LoadLocalizedText(id, text);
    return text;
}

std::vector<std::wstring> ListItems(HWND list)
{
    std::vector<std::wstring> items;
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int item = 0; item < count; ++item) {
        wchar_t printer[260] = {}, port[256] = {};
        ListView_GetItemText(list, item, 0, printer, 260);
        ListView_GetItemText(list, item, 1, port, 256);
        items.push_back(std::wstring(printer) + L"|" + port);
    }
    return items;
}

class Wizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shellExecute_.active());
        g_realCreateProcess = shellExecute_.original<decltype(&CreateProcessW)>();
        ASSERT_TRUE(PlaceShippedLibraries());
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
        RegisterHostWindowClass();
        GetEnvironmentVariableW(L"TMP", savedTmp_, MAX_PATH);
        GetEnvironmentVariableW(L"TEMP", savedTemp_, MAX_PATH);
        SetEnvironmentVariableW(L"TMP", temp_.Path().c_str());
        SetEnvironmentVariableW(L"TEMP", temp_.Path().c_str());
        model_ = UniqueName(L"VxWiz") + L" Series";
        g_shellStarts.clear();
        g_restarts.clear();
        g_restartSteps.clear();
        g_suiteSystemFolder.clear();
        g_boxStyles.clear();
        g_busyQueues.clear();
        g_jobQuestions.clear();
        g_workerScript.clear();
        g_workerRelease = nullptr;
        g_workerRecord = WorkerRecord();
        g_workerRuns = 0;
    }

    void TearDown() override
    {
        if (host_ && host_->m_hWnd)
            host_->DestroyWindow();
        host_.reset();
        if (g_workerRelease) {
            SetEvent(g_workerRelease);
            Sleep(50);
            CloseHandle(g_workerRelease);
            g_workerRelease = nullptr;
        }
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
        SetEnvironmentVariableW(L"TMP", savedTmp_);
        SetEnvironmentVariableW(L"TEMP", savedTemp_);
        UnloadSetupDescription();
    }

    // The setup description of the tests: one model of this test, the given language and
    // scanner flag, and whatever goes into CreateFolder.
    static std::string Describe(const std::wstring& model, const std::string& language, const std::string& library,
                                const std::string& scannerFlag, const std::string& createFolder)
    {
        return "<PRODUCT><Title>Wizard Test Suite</Title><ScannerFlag>" + scannerFlag + "</ScannerFlag></PRODUCT>"
               "<LANGUAGE><Lang_Info ID=\"" + language + "\">Lang\\" + library + "</Lang_Info></LANGUAGE>"
               "<MODEL><Model_Info type=\"PCL\">" + XmlEscaped(model) + "</Model_Info></MODEL>"
               "<CreateFolder>" + createFolder + "</CreateFolder>";
    }

    // Makes the host from the shipped libraries and shows its first page.
    void Open(const std::string& language = "English", const std::string& library = "UninstallEnglish.dll",
              const std::string& scannerFlag = "0", const std::string& createFolder = "")
    {
        ASSERT_TRUE(LoadSetupDescriptionWith(Describe(model_, language, library, scannerFlag, createFolder)));
        host_ = std::make_unique<TestHost>();
        host_->m_workerProcedure = &ScriptedWorker;
        ASSERT_TRUE(host_->Create(IDD_HOST, nullptr));
        host_->ShowWindow(SW_SHOW);
        ASSERT_NE(nullptr, host_->m_confirmPage);
        Pump(100);
    }

    HWND Host() const { return host_->m_hWnd; }
    HWND Confirm() const { return host_->m_confirmPage->m_hWnd; }
    HWND List() const { return host_->m_confirmPage->m_printerList.m_hWnd; }
    HWND RemoveSelected() const { return host_->m_confirmPage->m_removeSelectedButton.m_hWnd; }

    void Pump(DWORD milliseconds) { PumpWizardFor(Host(), milliseconds); }
    bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 10000)
    {
        return PumpWizard(Host(), done, milliseconds);
    }

    // A click on a page's button, as the button reports it.
    static void Click(HWND page, int id)
    {
        PostMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    }

    // Selects exactly the given list items and sends the click notification the list sends.
    void SelectAndClick(const std::vector<int>& items)
    {
        ListView_SetItemState(List(), -1, 0, LVIS_SELECTED);
        for (int item : items)
            ListView_SetItemState(List(), item, LVIS_SELECTED, LVIS_SELECTED);
        NMITEMACTIVATE click = {};
        click.hdr.hwndFrom = List();
        click.hdr.idFrom = IDC_PRINTER_LIST;
        click.hdr.code = NM_CLICK;
        click.iItem = items.empty() ? -1 : items.front();
        SendMessageW(Confirm(), WM_NOTIFY, IDC_PRINTER_LIST, reinterpret_cast<LPARAM>(&click));
    }

    bool CloseItemGreyed() const
    {
        return (GetMenuState(GetSystemMenu(Host(), FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
    }

    // Starts the full uninstall and waits for the completion page.
    void RunFullUninstall()
    {
        Click(Confirm(), IDOK);
        ASSERT_TRUE(PumpUntil([&] { return host_->m_completePage && host_->m_completePage->IsWindowVisible(); }));
    }

    ScratchFolder temp_{L"wiz tmp"};
    wchar_t savedTmp_[MAX_PATH] = {};
    wchar_t savedTemp_[MAX_PATH] = {};
    std::wstring model_;
    std::unique_ptr<TestHost> host_;
    // Never start the exit script (it would delete this test executable) or restart.
    ImportOverride shellExecute_{"KERNEL32.dll", "CreateProcessW", reinterpret_cast<const void*>(&RecordScriptStart)};
    ImportOverride exitWindows_{"USER32.dll", "ExitWindowsEx", reinterpret_cast<const void*>(&RecordExitWindows)};
};

// ---- confirmation page -----------------------------------------------------------------
TEST_F(Wizard, ListShowsTheSuiteQueuesReversedAndRemoveSelectedNeedsOneOfAtLeastTwo)
{
    const size_t scriptFolders = ScriptFolderCount();
    ASSERT_TRUE(shellExecute_.active() && exitWindows_.active());
    SuiteQueues queues;
    const std::wstring shared = model_ + L" PCL";
    const std::wstring own = model_ + L" PS";
    const std::wstring names[] = {UniqueName(L"VxWizA"), UniqueName(L"VxWizB"), UniqueName(L"VxWizC")};
    ASSERT_TRUE(queues.Add(names[0], own, L"USB001"));
    ASSERT_TRUE(queues.Add(names[1], shared, L"USB002"));
    ASSERT_TRUE(queues.Add(names[2], shared, L"LPT1:"));
    Open();

    const SuitePrinterList& printers = host_->m_confirmPage->m_printers;
    ASSERT_EQ(3u, printers.size());
    std::vector<std::wstring> expected;
    for (auto printer = printers.rbegin(); printer != printers.rend(); ++printer)
        expected.push_back(std::wstring(printer->printerName) + L"|" + printer->portName);
    EXPECT_EQ(expected, ListItems(List()));
    EXPECT_EQ(L"Printer", [&] {
        wchar_t heading[64] = {};
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT;
        column.pszText = heading;
        column.cchTextMax = 64;
        ListView_GetColumn(List(), 0, &column);
        return std::wstring(heading);
    }());
    EXPECT_FALSE(IsWindowEnabled(RemoveSelected()));

    struct Step {
        std::vector<int> selected;
        bool enabled;
    } steps[] = {{{1}, true}, {{}, false}, {{0, 2}, false}, {{2}, true}};
    for (const Step& step : steps) {
        SelectAndClick(step.selected);
        EXPECT_EQ(step.enabled, IsWindowEnabled(RemoveSelected() ) != FALSE) << step.selected.size() << " selected";
    }

    // Remove a queue of the shared driver that is not in the middle of the list, where an item's
    // position and its record's position differ (the list shows the records reversed).
    int sharedItem = -1;
    for (int item = 0; item < 3; ++item) {
        wchar_t name[260] = {};
        ListView_GetItemText(List(), item, 0, name, 260);
        if (name == names[2])
            sharedItem = item;
    }
    ASSERT_NE(-1, sharedItem);
    ASSERT_NE(std::wstring(names[2]), printers[sharedItem].printerName);
    SelectAndClick({sharedItem});
    Click(Confirm(), IDC_REMOVE_SELECTED);
    ASSERT_TRUE(PumpUntil([&] { return host_->m_completePage && host_->m_completePage->IsWindowVisible(); }));
    EXPECT_EQ(0, g_workerRecord.request.modeFlag);
    EXPECT_EQ(names[2], g_workerRecord.request.printerName);
    EXPECT_EQ(shared, g_workerRecord.request.driverName);
    EXPECT_EQ(2, g_workerRecord.request.sharingCount);
    EXPECT_FALSE(host_->m_confirmPage->IsWindowVisible());

    // After a single printer the finish button closes without question, folder or script.
    BoxAnswerer boxes;
    Click(host_->m_completePage->m_hWnd, IDOK);
    ASSERT_TRUE(PumpUntil([&] { return host_->Ended(); }));
    Pump(300);
    EXPECT_EQ(0u, boxes.Count());
    EXPECT_EQ(0, host_->m_exitScriptFlag);
    EXPECT_TRUE(g_shellStarts.empty());
    EXPECT_EQ(scriptFolders, ScriptFolderCount()) << "no script folder made";
    EXPECT_NE(nullptr, host_->m_resources.languageLibrary) << "the suite folder step ran";
}

TEST_F(Wizard, OneListedQueueNeverEnablesRemoveSelectedAndUninstallAllStartsTheFullRun)
{
    SuiteQueues queues;
    const std::wstring name = UniqueName(L"VxWizOnly");
    ASSERT_TRUE(queues.Add(name, model_, L"USB001"));
    g_workerRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Open();
    ASSERT_EQ(std::vector<std::wstring>{name + L"|USB001"}, ListItems(List()));
    SelectAndClick({0});
    EXPECT_FALSE(IsWindowEnabled(RemoveSelected()));

    Click(Confirm(), IDOK);
    ASSERT_TRUE(PumpUntil([&] { return g_workerRuns == 1; }));
    EXPECT_EQ(1, g_workerRecord.request.modeFlag);
    EXPECT_EQ(PAGE_RUNNING, host_->m_pageState);
}

TEST_F(Wizard, BusyQueueOrRunningScanProgramRefusesTheStartAndThePageStaysUsable)
{
    ImportOverride getPrinter("winspool.drv", "GetPrinterW", reinterpret_cast<const void*>(&BusyGetPrinter));
    ImportOverride enumJobs("winspool.drv", "EnumJobsW", reinterpret_cast<const void*>(&BusyEnumJobs));
    ASSERT_TRUE(getPrinter.active() && enumJobs.active());
    g_getPrinter = getPrinter.original<GetPrinterFunction>();
    SuiteQueues queues;
    const std::wstring busy = UniqueName(L"VxWizBusy");
    const std::wstring idle = UniqueName(L"VxWizIdle");
    ASSERT_TRUE(queues.Add(busy, model_ + L" A", L"USB001"));
    ASSERT_TRUE(queues.Add(idle, model_ + L" B", L"USB002"));
    g_workerRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // the started runs stay running

    const std::wstring mutexName = UniqueName(L"VxWizTwain");
    const std::string thisProgram = Narrow(ExecutablePath().substr(ExecutablePath().rfind(L'\\') + 1));
    const std::string scanProgram = "<pushexe>C:\\Program Files\\Vellix\\" + thisProgram + "</pushexe>";
    std::string thisProgramOtherCase = thisProgram;
    for (char& letter : thisProgramOtherCase)
        letter = static_cast<char>(islower(static_cast<unsigned char>(letter)) ? toupper(letter) : tolower(letter));
    ASSERT_NE(thisProgram, thisProgramOtherCase);
    const std::string scanProgramOtherCase = "<pushexe>C:\\Program Files\\Vellix\\" + thisProgramOtherCase + "</pushexe>";
    const std::string otherProgram = "<pushexe>C:\\Program Files\\Vellix\\VxNoSuchScan.exe</pushexe>";
    const std::string mutex = "<TwainMutex>" + Narrow(mutexName) + "</TwainMutex>";

    // The spooler lists the queues by name: the busy one first, the idle one last.
    struct Case {
        const char* what;
        const char* scannerFlag;
        std::string createFolder;
        std::wstring queueWithJobs;  // empty: none
        bool holdMutex;
        int button;  // IDOK (all) or remove-selected on the idle queue
        UINT refusal;  // 0: the run starts
    } cases[] = {
        {"a job in any queue refuses the full run", "0", "", busy, false, IDOK, IDS_PRINTER_IN_USE},
        {"a job in the last listed queue refuses it too", "0", "", idle, false, IDOK, IDS_PRINTER_IN_USE},
        {"single mode asks only the chosen queue", "0", "", busy, false, IDC_REMOVE_SELECTED, 0},
        {"the scan program runs", "1", scanProgram, L"", false, IDOK, IDS_SCANNER_APP_RUNNING},
        {"the scan program runs, named in other letter case", "1", scanProgramOtherCase, L"", false, IDOK,
         IDS_SCANNER_APP_RUNNING},
        {"the TWAIN mutex exists", "1", otherProgram + mutex, L"", true, IDOK, IDS_SCANNER_APP_RUNNING},
        {"without the scanner flag neither is asked", "2", scanProgram + mutex, L"", true, IDOK, 0},
        {"nothing runs", "1", otherProgram + mutex, L"", false, IDOK, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_busyQueues.clear();
        if (!c.queueWithJobs.empty())
            g_busyQueues.insert(c.queueWithJobs);
        HANDLE held = c.holdMutex ? CreateMutexW(nullptr, FALSE, mutexName.c_str()) : nullptr;
        g_workerRuns = 0;
        g_jobQuestions.clear();
        Open("English", "UninstallEnglish.dll", c.scannerFlag, c.createFolder);
        BoxAnswerer boxes;
        TraceRecorder trace;
        ASSERT_EQ(2u, host_->m_confirmPage->m_printers.size());
        ASSERT_EQ(idle, host_->m_confirmPage->m_printers.back().printerName);
        if (c.button == IDC_REMOVE_SELECTED) {
            int idleItem = ListItems(List())[0].rfind(idle, 0) == 0 ? 0 : 1;
            SelectAndClick({idleItem});
            ASSERT_TRUE(IsWindowEnabled(RemoveSelected())) << "two listed queues, one selected";
        }
        Click(Confirm(), c.button);
        if (c.refusal) {
            ASSERT_TRUE(PumpUntil([&] { return boxes.Count() == 1; }));
            Pump(300);
            SeenBox box = boxes.Seen()[0];
            EXPECT_EQ(Localized(c.refusal), box.text);
            EXPECT_EQ(Localized(IDS_SUITE_NAME), box.caption);
            EXPECT_EQ(Host(), box.owner);
            EXPECT_EQ(PAGE_CONFIRM, host_->m_pageState);
            EXPECT_TRUE(host_->m_confirmPage->IsWindowVisible());
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(Confirm(), IDOK)));
            EXPECT_EQ(nullptr, host_->m_progressPage);
            EXPECT_EQ(0, g_workerRuns);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return g_workerRuns == 1; }));
            EXPECT_EQ(0u, boxes.Count());
            EXPECT_EQ(PAGE_RUNNING, host_->m_pageState);
        }
        if (c.button == IDC_REMOVE_SELECTED) {
            EXPECT_EQ(std::vector<std::wstring>{idle}, g_jobQuestions);
        }
        if (std::string(c.scannerFlag) == "1") {
            // The file name part of the listed scan program.
            const std::string listed = c.createFolder.substr(0, c.createFolder.find("</pushexe>"));
            const std::string fileName = listed.substr(listed.rfind('\\') + 1);
            EXPECT_TRUE(trace.Contains(std::wstring(fileName.begin(), fileName.end()))) << fileName;
        }
        host_->DestroyWindow();
        host_.reset();
        if (held)
            CloseHandle(held);
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
    }
}

// A refusal leaves the page for another choice: Uninstall All then runs the full uninstall,
// not the removal of the printer chosen before.
TEST_F(Wizard, UninstallAllAfterARefusedRemoveSelectedRunsTheFullUninstall)
{
    ImportOverride getPrinter("winspool.drv", "GetPrinterW", reinterpret_cast<const void*>(&BusyGetPrinter));
    ImportOverride enumJobs("winspool.drv", "EnumJobsW", reinterpret_cast<const void*>(&BusyEnumJobs));
    ASSERT_TRUE(getPrinter.active() && enumJobs.active());
    g_getPrinter = getPrinter.original<GetPrinterFunction>();
    SuiteQueues queues;
    const std::wstring chosen = UniqueName(L"VxWizChosen");
    ASSERT_TRUE(queues.Add(chosen, model_ + L" A", L"USB001"));
    ASSERT_TRUE(queues.Add(UniqueName(L"VxWizOther"), model_ + L" B", L"USB002"));
    g_workerRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Open();
    BoxAnswerer boxes;
    g_busyQueues.insert(chosen);
    SelectAndClick({ListItems(List())[0].rfind(chosen, 0) == 0 ? 0 : 1});
    Click(Confirm(), IDC_REMOVE_SELECTED);
    ASSERT_TRUE(PumpUntil([&] { return boxes.Count() == 1; }));
    EXPECT_EQ(Localized(IDS_PRINTER_IN_USE), boxes.Seen()[0].text);
    Pump(200);
    g_busyQueues.clear();  // its jobs are done

    Click(Confirm(), IDOK);

    ASSERT_TRUE(PumpUntil([&] { return g_workerRuns == 1; }));
    EXPECT_EQ(1, g_workerRecord.request.modeFlag);
    EXPECT_EQ(1u, boxes.Count());
}

// ---- keys and closing ------------------------------------------------------------------
TEST_F(Wizard, KeysNeverEndAPageAndOnlyTheQuestionClosesTheConfirmationPage)
{
    SuiteQueues queues;
    ASSERT_TRUE(queues.Add(UniqueName(L"VxWizK1"), model_, L"USB001"));
    ASSERT_TRUE(queues.Add(UniqueName(L"VxWizK2"), model_, L"USB002"));
    Open();
    BoxAnswerer boxes({IDCANCEL, IDOK});

    // Confirmation page: Escape, Enter, Space, Alt+F4 and the arrows do nothing.
    SelectAndClick({0});
    SetFocus(List());
    for (UINT key : {VK_ESCAPE, VK_RETURN, VK_SPACE, VK_DOWN, VK_UP})
        PostKey(List(), key);
    PostKey(List(), VK_F4, true);
    Pump(500);
    EXPECT_EQ(0u, boxes.Count());
    EXPECT_FALSE(host_->Ended());
    EXPECT_EQ(0, g_workerRuns);
    EXPECT_EQ(1u, ListView_GetSelectedCount(List()));
    EXPECT_EQ(0, ListView_GetNextItem(List(), -1, LVNI_SELECTED)) << "an arrow moved the selection";

    // The cancel button asks the close question; Cancel keeps the wizard.
    Click(Confirm(), IDCANCEL);
    ASSERT_TRUE(PumpUntil([&] { return boxes.Count() == 1; }));
    Pump(300);
    EXPECT_EQ(Localized(IDS_CLOSE_QUESTION), boxes.Seen()[0].text);
    EXPECT_FALSE(host_->Ended());
    EXPECT_TRUE(host_->m_confirmPage->IsWindowVisible());

    // The title bar's close asks again; OK ends the wizard.
    PostMessageW(Host(), WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(PumpUntil([&] { return host_->Ended(); }));
    EXPECT_EQ(2u, boxes.Count());
    EXPECT_TRUE(g_shellStarts.empty());
}

TEST_F(Wizard, WhileTheWorkerRunsNothingClosesTheWizardAndCloseIsGreyed)
{
    g_workerRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_workerScript = {5, 20};
    Open();
    BoxAnswerer boxes;
    EXPECT_FALSE(CloseItemGreyed());
    Click(Confirm(), IDOK);
    ASSERT_TRUE(PumpUntil([&] { return host_->m_progressPage && host_->m_progressPage->IsWindowVisible(); }));
    HWND progress = host_->m_progressPage->m_hWnd;
    EXPECT_TRUE(CloseItemGreyed());

    for (UINT key : {VK_ESCAPE, VK_RETURN, VK_SPACE})
        PostKey(GetFocus(), key);
    PostKey(GetFocus(), VK_F4, true);
    PostKey(progress, VK_F4, true);
    PostMessageW(Host(), WM_CLOSE, 0, 0);
    PostMessageW(Host(), WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump(600);
    EXPECT_EQ(0u, boxes.Count());
    EXPECT_FALSE(host_->Ended());
    EXPECT_EQ(PAGE_RUNNING, host_->m_pageState);
    EXPECT_TRUE(IsWindowVisible(progress));
    EXPECT_EQ(20, static_cast<int>(SendMessageW(host_->m_progressPage->m_progressBar.m_hWnd, PBM_GETPOS, 0, 0)));

    SetEvent(g_workerRelease);
    ASSERT_TRUE(PumpUntil([&] { return host_->m_completePage && host_->m_completePage->IsWindowVisible(); }));
    EXPECT_FALSE(CloseItemGreyed());
    EXPECT_FALSE(IsWindowVisible(progress));

    // Escape leaves the completion page where it is.
    PostKey(host_->m_completePage->m_hWnd, VK_ESCAPE);
    Pump(300);
    EXPECT_TRUE(host_->m_completePage->IsWindowVisible());
    EXPECT_FALSE(host_->Ended());

    // Alt+F4 on the completion page does close (it has no filter): the keys above were real.
    PostKey(host_->m_completePage->m_hWnd, VK_F4, true);
    ASSERT_TRUE(PumpUntil([&] { return host_->Ended(); }, 5000));
    EXPECT_EQ(0u, boxes.Count());
    EXPECT_TRUE(g_shellStarts.empty()) << "closed from the title bar: no exit script";
}

// ---- progress page ---------------------------------------------------------------------
TEST_F(Wizard, TheWorkerGetsThePagesContextAndTheBarFollowsItsReports)
{
    g_workerScript = {5, 20, 30, 40, 50, 60, 75, 80, 100};
    Open();
    Click(Confirm(), IDOK);
    ASSERT_TRUE(PumpUntil([&] { return host_->m_completePage && host_->m_completePage->IsWindowVisible(); }));
    CDlg_UinstallDoing* page = host_->m_progressPage;
    EXPECT_EQ(&page->m_workerContext, g_workerRecord.parameter);
    EXPECT_EQ(page->m_hWnd, g_workerRecord.context.reportTarget);
    EXPECT_EQ(&host_->m_request, g_workerRecord.context.request);
    EXPECT_EQ(&host_->m_models, g_workerRecord.context.models);
    EXPECT_EQ(1u, g_workerRecord.modelCount);
    EXPECT_NE(nullptr, page->m_workerThread);
    EXPECT_EQ(PAGE_FINISHED, host_->m_pageState);
    HWND bar = page->m_progressBar.m_hWnd;
    EXPECT_EQ(100, static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)));
    EXPECT_EQ(Localized(IDS_PROGRESS_STATUS), WindowText(page->m_statusLabel.m_hWnd));
    EXPECT_EQ(host_->m_resources.languageLibrary, AfxGetResourceHandle());

    // Reports as the page takes them: other codes are ignored, positions go to the bar as they
    // are, and a second finished report shows the same completion page again.
    struct Report {
        WPARAM code;
        LPARAM value;
        int bar;
    } reports[] = {{kPositionCode, 40, 40}, {0, 70, 40}, {kPositionCode, 150, 100}, {kPositionCode, 0, 0}};
    for (const Report& report : reports) {
        EXPECT_EQ(0, SendMessageW(page->m_hWnd, kProgressMessage, report.code, report.value));
        EXPECT_EQ(report.bar, static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0))) << report.value;
    }
    Cdlg_UnistallComplete* complete = host_->m_completePage;
    ShowWindow(complete->m_hWnd, SW_HIDE);
    SendMessageW(page->m_hWnd, kProgressMessage, kFinishedCode, 0);
    EXPECT_EQ(complete, host_->m_completePage);
    EXPECT_TRUE(complete->IsWindowVisible());
    EXPECT_EQ(Localized(IDS_COMPLETE_MESSAGE).substr(0, 10), WindowText(complete->m_messageLabel.m_hWnd).substr(0, 10));
}

TEST_F(Wizard, TheFinishedReportAloneShowsTheCompletionPage)
{
    Open();
    Click(Confirm(), IDOK);
    ASSERT_TRUE(PumpUntil([&] { return host_->m_completePage && host_->m_completePage->IsWindowVisible(); }));
    EXPECT_EQ(0, static_cast<int>(SendMessageW(host_->m_progressPage->m_progressBar.m_hWnd, PBM_GETPOS, 0, 0)));
}

TEST_F(Wizard, AWorkerThatCannotStartIsToldAndTheWizardCloses)
{
    for (bool refuseThread : {false, true}) {
        SCOPED_TRACE(refuseThread ? "CreateThread fails" : "no worker procedure");
        std::unique_ptr<ImportOverride> createThread;
        Open();
        if (refuseThread) {
            createThread = std::make_unique<ImportOverride>("KERNEL32.dll", "CreateThread",
                                                            reinterpret_cast<const void*>(&RefuseCreateThread));
            ASSERT_TRUE(createThread->active());
        } else {
            host_->m_workerProcedure = nullptr;
        }
        BoxAnswerer boxes;
        Click(Confirm(), IDOK);
        ASSERT_TRUE(PumpUntil([&] { return host_->Ended(); }));
        createThread.reset();
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(Localized(IDS_UNINSTALL_NOT_STARTED), boxes.Seen()[0].text);
        EXPECT_EQ(0, g_workerRuns);
        EXPECT_EQ(nullptr, host_->m_completePage) << "no claim of success";
        EXPECT_FALSE(CloseItemGreyed());
        EXPECT_TRUE(g_shellStarts.empty());
        host_->DestroyWindow();
        host_.reset();
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
    }
}

// A page that cannot be made (its template missing from the language library) is told, and
// the wizard closes instead of waiting for a worker that never started or showing no page.
TEST_F(Wizard, APageThatCannotBeMadeIsToldAndTheWizardCloses)
{
    struct Case {
        const char* what;
        UINT refusedTemplate;
        UINT text;
        int workerRuns;
    } cases[] = {
        {"progress page", IDD_PROGRESS_PAGE, IDS_UNINSTALL_NOT_STARTED, 0},
        {"completion page", IDD_COMPLETE_PAGE, IDS_COMPLETE_MESSAGE, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_workerRuns = 0;
        g_shellStarts.clear();
        Open();
        g_refusedTemplate = PageTemplate(c.refusedTemplate);
        ASSERT_NE(nullptr, g_refusedTemplate);
        OVERRIDE_IMPORT(dialogs, "USER32.dll", CreateDialogIndirectParamW, &RefuseOneTemplate);
        g_realCreateDialog = dialogs.original<decltype(&CreateDialogIndirectParamW)>();
        BoxAnswerer boxes;
        Click(Confirm(), IDOK);
        ASSERT_TRUE(PumpUntil([&] { return host_->Ended(); }));
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(Localized(c.text), boxes.Seen()[0].text);
        EXPECT_EQ(host_->m_hWnd, boxes.Seen()[0].owner);
        EXPECT_EQ(c.workerRuns, g_workerRuns);
        EXPECT_EQ(PAGE_FINISHED, host_->m_pageState);
        EXPECT_EQ(nullptr, host_->m_completePage);
        EXPECT_FALSE(CloseItemGreyed());
        EXPECT_EQ(0, host_->m_exitScriptFlag);
        EXPECT_TRUE(g_shellStarts.empty()) << "no exit script";
        host_->DestroyWindow();
        host_.reset();
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
    }
}

TEST_F(Wizard, RemoveSelectedWithNothingSelectedRunsNothing)
{
    SuiteQueues queues;
    const std::wstring first = UniqueName(L"VxWizNone");
    const std::wstring second = UniqueName(L"VxWizNtwo");
    ASSERT_TRUE(queues.Add(first, model_, L"USB001"));
    ASSERT_TRUE(queues.Add(second, model_ + L" PS", L"USB002"));
    Open();
    // A stale driver name, as an earlier refused attempt would have left it.
    CopyText(host_->m_request.driverName, L"Stale Driver");
    SelectAndClick({0});
    ASSERT_TRUE(IsWindowEnabled(RemoveSelected()));
    ListView_SetItemState(List(), -1, 0, LVIS_SELECTED);  // the selection gone, the button not updated
    g_workerRuns = 0;
    Click(Confirm(), IDC_REMOVE_SELECTED);
    Pump(500);
    EXPECT_EQ(0, g_workerRuns);
    EXPECT_EQ(PAGE_CONFIRM, host_->m_pageState);
    EXPECT_EQ(nullptr, host_->m_progressPage);
    EXPECT_TRUE(host_->m_confirmPage->IsWindowVisible());
    EXPECT_EQ(1, host_->m_request.modeFlag);
    EXPECT_STREQ(L"Stale Driver", host_->m_request.driverName);
    EXPECT_STREQ(L"", host_->m_request.printerName);
}

// A system with more processes than 256: the list the system gives, with the real process
// at its end; a buffer too small gets what fits, as EnumProcesses does.
std::vector<DWORD> g_listedProcesses;

BOOL WINAPI LongProcessList(DWORD* ids, DWORD size, DWORD* filled)
{
    const DWORD fits = static_cast<DWORD>(std::min<size_t>(size / sizeof(DWORD), g_listedProcesses.size()));
    std::copy(g_listedProcesses.begin(), g_listedProcesses.begin() + fits, ids);
    *filled = fits * sizeof(DWORD);
    return TRUE;
}

HANDLE WINAPI MutexRefusingAccess(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

TEST(ScannerProgramCheck, LooksAtEveryProcessAndCountsAMutexThatRefusesAccess)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const wchar_t* selfName = wcsrchr(self, L'\\') + 1;
    {
        // psapi's EnumProcesses is kernel32's K32EnumProcesses for this Windows version.
        ImportOverride list("KERNEL32.dll", "K32EnumProcesses", reinterpret_cast<const void*>(&LongProcessList));
        ASSERT_TRUE(list.active());
        // Identifiers of no process, then this one at place 3000.
        g_listedProcesses.assign(3000, 0xFFFFFFF0u);
        g_listedProcesses.push_back(GetCurrentProcessId());
        DWORD found = 0;
        EXPECT_TRUE(FindProcessByName(selfName, 0, found));
        EXPECT_EQ(GetCurrentProcessId(), found);
        g_listedProcesses.pop_back();
        EXPECT_FALSE(FindProcessByName(selfName, 0, found));
    }
    DWORD found = 0;
    EXPECT_TRUE(FindProcessByName(selfName, 0, found)) << "the real list";

    const std::wstring name = UniqueName(L"VxTwainRefused");
    ASSERT_TRUE(LoadSetupDescriptionWith("<CreateFolder><TwainMutex>" + Narrow(name) + "</TwainMutex></CreateFolder>"));
    EXPECT_FALSE(IsTwainMutexPresent());
    {
        OVERRIDE_IMPORT(mutex, "KERNEL32.dll", CreateMutexW, &MutexRefusingAccess);
        EXPECT_TRUE(IsTwainMutexPresent()) << "made by another account, it exists all the same";
    }
    HANDLE held = CreateMutexW(nullptr, FALSE, name.c_str());
    EXPECT_TRUE(IsTwainMutexPresent());
    CloseHandle(held);
}

// ---- completion page -------------------------------------------------------------------
TEST_F(Wizard, FinishAfterAFullRunRemovesTheSuiteFolderStartsTheScriptAndAsksToRestart)
{
    const std::wstring top = UniqueName(L"VxWizSys");
    const std::wstring suiteFolder = SystemFolder() + L"\\" + top + L"\\Vellix";
    ASSERT_TRUE(MakeFolders(suiteFolder + L"\\Data"));
    ASSERT_TRUE(WriteTextFile(suiteFolder + L"\\Data\\model.dat", "data"));
    const std::string pieces = "<Folder><Dir>\\" + Narrow(top) + "</Dir><Dir>\\Vellix</Dir></Folder>";

    // Wine does not ask for the shutdown privilege: the calls are recorded on their way.
    ImportOverride adjustPrivileges("ADVAPI32.dll", "AdjustTokenPrivileges",
                                    reinterpret_cast<const void*>(&RecordAdjustPrivileges));
    ASSERT_TRUE(adjustPrivileges.active());
    g_adjustPrivileges = adjustPrivileges.original<AdjustPrivilegesFunction>();
    g_suiteSystemFolder = suiteFolder;
    for (int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer == IDOK ? "OK restarts" : "Cancel keeps Windows running");
        ASSERT_TRUE(MakeFolders(suiteFolder + L"\\Data"));
        g_shellStarts.clear();
        g_restarts.clear();
        g_restartSteps.clear();
        Open("English", "UninstallEnglish.dll", "0", pieces);
        RunFullUninstall();
        BoxAnswerer boxes({answer});
        Click(host_->m_completePage->m_hWnd, IDOK);
        ASSERT_TRUE(PumpUntil([&] { return host_->Ended() && boxes.Count() == 1; }));
        Pump(300);

        SeenBox question = boxes.Seen()[0];
        EXPECT_EQ(Localized(IDS_RESTART_QUESTION), question.text);
        EXPECT_EQ(host_->m_hWnd, question.owner);
        EXPECT_FALSE(FolderExists(SystemFolder() + L"\\" + top)) << "the suite folder and its empty parent";
        EXPECT_EQ(nullptr, host_->m_resources.languageLibrary);
        EXPECT_EQ(nullptr, host_->m_resources.driverLibrary);
        // Let go: nothing holds the file (a library still mapped cannot be deleted).
        EXPECT_TRUE(DeleteFileW((ExecutableFolder() + L"Kvrsrc64.dll").c_str()))
            << "the picture library would keep its folder";
        ASSERT_TRUE(PlaceShippedLibraries());
        EXPECT_EQ(1, host_->m_exitScriptFlag);
        EXPECT_EQ(answer == IDOK ? std::vector<UINT>{EWX_REBOOT | EWX_FORCE} : std::vector<UINT>{}, g_restarts);
        // A forced restart ends everything: the folder and the exit script come before it, and
        // the shutdown privilege is enabled for it.
        const std::vector<std::wstring> restartSteps = {L"enable SeShutdownPrivilege",
                                                        L"restart after 1 script start(s), folder gone"};
        EXPECT_EQ(answer == IDOK ? restartSteps : std::vector<std::wstring>{}, g_restartSteps);

        // The exit script: written in a folder of its own in the Windows temporary folder,
        // started without a window, by cmd's full path, in the system folder.
        wchar_t windows[MAX_PATH] = {};
        GetWindowsDirectoryW(windows, MAX_PATH);
        const std::wstring windowsTemp = std::wstring(windows) + L"\\Temp";
        ASSERT_EQ(1u, g_shellStarts.size());
        wchar_t system[MAX_PATH] = {};
        GetSystemDirectoryW(system, MAX_PATH);
        const std::wstring commandProcessor = std::wstring(system) + L"\\cmd.exe";
        EXPECT_EQ(commandProcessor, g_shellStarts[0].application);
        // The parameters name the script, then the uninstaller and the system folder as its
        // arguments.
        const std::wstring& commandLine = g_shellStarts[0].commandLine;
        const std::wstring program = L"\"" + commandProcessor + L"\" ";
        ASSERT_EQ(program, commandLine.substr(0, program.size()));
        const std::wstring parameters = commandLine.substr(program.size());
        const size_t scriptStart = parameters.find(L"\"\"") + 2;
        const std::wstring script = parameters.substr(scriptStart, parameters.find(L'"', scriptStart) - scriptStart);
        const std::wstring scriptFolder = script.substr(0, script.rfind(L'\\'));
        EXPECT_EQ(windowsTemp + L"\\VxUninstall-", scriptFolder.substr(0, windowsTemp.size() + 13));
        EXPECT_EQ(scriptFolder + L"\\" + kExitScriptFileName, script);
        wchar_t expected[1024] = {};
        ASSERT_TRUE(ComposeExitScriptCommand(ExecutablePath().c_str(), script.c_str(), system, expected, 1024));
        EXPECT_EQ(expected, parameters);
        EXPECT_EQ(std::wstring(system), g_shellStarts[0].directory);
        EXPECT_EQ(static_cast<DWORD>(CREATE_NO_WINDOW), g_shellStarts[0].flags);
        HANDLE file = CreateFileW(script.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        char bytes[8192] = {};
        DWORD read = 0;
        ReadFile(file, bytes, sizeof(bytes), &read, nullptr);
        CloseHandle(file);
        EXPECT_EQ(Narrow(kExitScriptText), std::string(bytes, read));

        host_->DestroyWindow();
        host_.reset();
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
    }
    RemoveTree(SystemFolder() + L"\\" + top);
}

TEST_F(Wizard, TheSuiteSystemFolderIsTheSystemDirectoryAndTheJoinedPieces)
{
    const std::wstring top = UniqueName(L"VxWizDir");
    struct Case {
        const char* what;
        std::string pieces;
        std::wstring removed;  // relative to the system directory; empty: nothing
        std::wstring kept;
    } cases[] = {
        {"two pieces", "<Folder><Dir>\\" + Narrow(top) + "</Dir><Dir>\\Suite</Dir></Folder>", top, L""},
        {"one piece", "<Folder><Dir>\\" + Narrow(top) + "\\Suite</Dir></Folder>", top, L""},
        {"no piece", "", L"", top + L"\\Suite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeFolders(SystemFolder() + L"\\" + top + L"\\Suite\\Bin"));
        ASSERT_TRUE(WriteTextFile(SystemFolder() + L"\\" + top + L"\\Suite\\Bin\\x.dll", "x"));
        Open("English", "UninstallEnglish.dll", "0", c.pieces);
        host_->m_request.modeFlag = 1;
        RunFullUninstall();
        host_->m_completePage->RemoveSuiteSystemFolder();
        if (!c.removed.empty()) {
            EXPECT_FALSE(FolderExists(SystemFolder() + L"\\" + c.removed));
        }
        if (!c.kept.empty()) {
            EXPECT_TRUE(FileExists(SystemFolder() + L"\\" + c.kept + L"\\Bin\\x.dll"));
        }
        EXPECT_TRUE(FolderExists(SystemFolder()));
        host_->DestroyWindow();
        host_.reset();
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
        RemoveTree(SystemFolder() + L"\\" + top);
    }
}

// ---- languages -------------------------------------------------------------------------
// Wine's message box shows no trace of MB_RIGHT or MB_RTLREADING (its window and text styles
// are the same for every language), so the style the program asks for is recorded on its way
// to the real box.
TEST_F(Wizard, ArabicBoxesReadRightToLeftAndHebrewOnesDoNot)
{
    ImportOverride messageBox("USER32.dll", "MessageBoxW", reinterpret_cast<const void*>(&RecordMessageBox));
    ASSERT_TRUE(messageBox.active());
    g_messageBox = messageBox.original<MessageBoxFunction>();
    struct Case {
        const char* language;
        const char* library;
        UINT bits;
        bool pictureLibrary;
    } cases[] = {
        {"Arabic", "UninstallArabic.dll", MB_RIGHT | MB_RTLREADING, false},
        {"Hebrew", "UninstallEnglish.dll", 0, false},
        {"English", "UninstallEnglish.dll", 0, true},
    };
    const std::wstring mutexName = UniqueName(L"VxWizRtl");
    const std::string createFolder = "<TwainMutex>" + Narrow(mutexName) + "</TwainMutex>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        g_boxStyles.clear();
        HANDLE twain = CreateMutexW(nullptr, FALSE, mutexName.c_str());
        Open(c.language, c.library, "1", createFolder);
        EXPECT_EQ(c.pictureLibrary, host_->m_resources.driverLibrary != nullptr);
        EXPECT_EQ(c.pictureLibrary ? 1 : 0, host_->m_resources.driverResourceFlag);
        {
            BoxAnswerer boxes({IDCANCEL});
            Click(Confirm(), IDCANCEL);  // the close question
            ASSERT_TRUE(PumpUntil([&] { return boxes.Count() == 1; }));
            Pump(200);
            Click(Confirm(), IDOK);  // refused: the scanner program's mutex exists
            ASSERT_TRUE(PumpUntil([&] { return boxes.Count() == 2; }));
            Pump(200);
        }
        CloseHandle(twain);
        RunFullUninstall();
        BoxAnswerer restart({IDCANCEL});
        Click(host_->m_completePage->m_hWnd, IDOK);  // the restart question
        ASSERT_TRUE(PumpUntil([&] { return restart.Count() == 1 && host_->Ended(); }));
        const std::vector<UINT> expected = {MB_OKCANCEL | c.bits, MB_OK | c.bits, MB_OKCANCEL | c.bits};
        EXPECT_EQ(expected, g_boxStyles);
        host_->DestroyWindow();
        host_.reset();
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
    }
}

}  // namespace
