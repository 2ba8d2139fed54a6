/*
 * Supplies the wizard tests' fixtures. BoxAnswerer starts a thread when it is built; the thread
 * polls for the process's visible dialog windows, records each new one and posts a button click to
 * it, until the destructor sets its event and joins. PumpWizard passes each pumped message through
 * CWnd::WalkPreTranslateTree for the host. SuiteQueues keeps lists of the queues and drivers it
 * adds, so that its destructor can remove them, queues first. ScriptedWorker shares its script,
 * release event and record with the tests through globals.
 */
#include "wizard_test_support.h"

#include "app/constants.h"
#include "base/bounded_text.h"
#include "platform_state.h"
#include "test_queues.h"
#include "window_waits.h"

#include <winspool.h>

#include <algorithm>

// ---- message boxes ---------------------------------------------------------------------
namespace {

struct TextSearch {
    std::wstring text;
};

// Enumeration callback that keeps the longest text among the Static children, so the box's message
// wins over shorter labels. Texts longer than 2047 characters are cut. It always returns TRUE, so
// the enumeration runs to the end.
BOOL CALLBACK LongestStatic(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<TextSearch*>(parameter);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    if (_wcsicmp(className, L"Static") != 0)
        return TRUE;
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    if (wcslen(text) > search->text.size()) {
        search->text = text;
    }
    return TRUE;
}

}  // namespace

BoxAnswerer::BoxAnswerer(std::vector<int> answers) : answers_(std::move(answers))
{
    // The event is manual-reset and starts unsignalled: once set, it stays set, and the thread's
    // next wait ends the loop.
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this] { Run(); });
}

BoxAnswerer::~BoxAnswerer()
{
    // The event must be set before the join, or Run's loop would never end. The handle is closed
    // only after the thread is gone.
    SetEvent(stop_);
    thread_.join();
    CloseHandle(stop_);
}

std::vector<SeenBox> BoxAnswerer::Seen() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

void BoxAnswerer::Run()
{
    // Polls every 30 ms until the stop event is set. #32770 is the dialog class that message boxes
    // use.
    while (WaitForSingleObject(stop_, 30) == WAIT_TIMEOUT) {
        for (HWND box : VisibleTopWindows(GetCurrentProcessId(), L"#32770")) {
            // A box stays on screen until it handles the posted click, so answered_ keeps it from
            // being recorded and answered twice. Only this thread touches answered_, so it needs
            // no lock.
            if (std::find(answered_.begin(), answered_.end(), box) != answered_.end())
                continue;
            SeenBox seen;
            wchar_t caption[1024] = {};
            GetWindowTextW(box, caption, 1024);
            seen.caption = caption;
            TextSearch text;
            EnumChildWindows(box, &LongestStatic, reinterpret_cast<LPARAM>(&text));
            seen.text = text.text;
            seen.owner = GetWindow(box, GW_OWNER);
            int answer = IDCANCEL;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The nth box takes answers_[n]. With answers {IDOK}, the first box gets IDOK and
                // every later box gets IDCANCEL.
                if (seen_.size() < answers_.size())
                    answer = answers_[seen_.size()];
                seen_.push_back(seen);
            }
            answered_.push_back(box);
            // A box without that button (MB_OK) takes its only one.
            if (!GetDlgItem(box, answer))
                answer = IDOK;
            // The click is posted rather than sent, so this thread never blocks on the box's modal
            // loop. The lParam is the button's handle, as a real BN_CLICKED carries.
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(box, answer)));
        }
    }
}

// ---- the host --------------------------------------------------------------------------
void RegisterHostWindowClass()
{
    WNDCLASSW windowClass = {};
    // Starts from the attributes of the base class found in the resource module, then registers
    // them under the private name with the application's instance.
    GetClassInfoW(AfxGetResourceHandle(), kBaseWindowClass, &windowClass);
    windowClass.lpszClassName = kPrivateWindowClass;
    windowClass.hInstance = AfxGetInstanceHandle();
    AfxRegisterClass(&windowClass);
}

bool PumpWizard(HWND host, const std::function<bool()>& done, DWORD milliseconds)
{
    // The filter answers true when some PreTranslateMessage on the chain from the message's window
    // up to host took the message.
    return PumpUntil(done, milliseconds, [host](MSG& msg) { return CWnd::WalkPreTranslateTree(host, &msg) != FALSE; });
}

void PumpWizardFor(HWND host, DWORD milliseconds)
{
    // A done() that never answers true makes the pump run for the whole time.
    PumpWizard(host, [] { return false; }, milliseconds);
}

void PostKey(HWND window, UINT key, bool system)
{
    HWND target = window ? window : GetFocus();
    UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    // The lParam bits as the system fills them: repeat count 1, the scan code from bit 16, and bit
    // 29 for Alt. A scan code of 0x1E gives 0x001E0001, or 0x201E0001 with Alt.
    LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (system ? (1 << 29) : 0);
    // Key up adds bit 30 (the key was down) and bit 31 (the key is being released).
    LPARAM up = down | (1u << 30) | (1u << 31);
    PostMessageW(target, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key, down);
    PostMessageW(target, system ? WM_SYSKEYUP : WM_KEYUP, key, up);
}

bool PlaceShippedLibraries()
{
    std::wstring ship = ExecutableFolder() + SHIP_DIR_FROM_TEST + L"\\";
    for (const wchar_t* name : {L"UninstallEnglish.dll", L"UninstallArabic.dll", L"Kvrsrc64.dll"}) {
        std::wstring to = ExecutableFolder() + name;
        // Any old copy is overwritten. A failed copy counts only when no file is left at the
        // target, so a copy already in place and in use still passes.
        if (!CopyFileW((ship + name).c_str(), to.c_str(), FALSE) && !FileExists(to))
            return false;
    }
    return true;
}

// ---- printer queues --------------------------------------------------------------------
SuiteQueues::SuiteQueues()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // A fresh folder with a name of its own under the temporary path holds the driver files.
    files_ = std::wstring(temp) + UniqueName(L"wizq");
    MakeFolders(files_);
}

SuiteQueues::~SuiteQueues()
{
    // Queues are removed before drivers, because the spooler does not delete a driver that a queue
    // still uses. The file folder goes last.
    for (const std::wstring& name : queues_)
        DeleteTestQueue(name);
    for (const std::wstring& driver : drivers_)
        DeletePrinterDriverExW(nullptr, nullptr, const_cast<wchar_t*>(driver.c_str()), 0, 0);
    RemoveTree(files_);
}

bool SuiteQueues::AddDriver(const std::wstring& name)
{
    std::wstring paths[3];
    const wchar_t* files[3] = {L"wizdrv.dll", L"wizdata.gpd", L"wizui.dll"};
    for (int i = 0; i < 3; ++i) {
        paths[i] = files_ + L"\\" + files[i];
        // Each file holds only a line of text. A failed write returns before the driver is
        // recorded.
        if (!WriteTextFile(paths[i], "driver file of the wizard tests"))
            return false;
    }
    // The name is recorded before the add, so the destructor tries to delete the driver even when
    // the add failed. An empty answer from AddTestPrinterDriver means success.
    drivers_.push_back(name);
    return AddTestPrinterDriver(name, paths).empty();
}

bool SuiteQueues::Add(const std::wstring& name, const std::wstring& driver, const std::wstring& port)
{
    // A driver is added only once per name; later queues on the same driver reuse it.
    if (std::find(drivers_.begin(), drivers_.end(), driver) == drivers_.end() && !AddDriver(driver))
        return false;
    // The name is recorded before the add, so the destructor removes the queue even when
    // AddTestQueue reports a failure.
    queues_.push_back(name);
    return AddTestQueue(name, driver, port).empty();
}

// ---- stand-in workers ------------------------------------------------------------------
std::vector<int> g_workerScript;
HANDLE g_workerRelease = nullptr;
WorkerRecord g_workerRecord;
// Changed with InterlockedIncrement on the worker's thread, so a test thread can read it while the
// worker runs.
volatile LONG g_workerRuns = 0;

DWORD WINAPI ScriptedWorker(LPVOID parameter)
{
    auto* context = static_cast<WorkerContext*>(parameter);
    g_workerRecord.parameter = parameter;
    // The context and the request are copied into the record, so they stay readable after the
    // thread ends.
    g_workerRecord.context = *context;
    if (context->request)
        g_workerRecord.request = *context->request;
    g_workerRecord.modelCount = context->models ? context->models->size() : 0;
    InterlockedIncrement(&g_workerRuns);
    for (int position : g_workerScript)
        PostProgressPosition(context->reportTarget, position);
    if (g_workerRelease)
        WaitForSingleObject(g_workerRelease, 60000);
    PostProgressFinished(context->reportTarget);
    return 0;
}
