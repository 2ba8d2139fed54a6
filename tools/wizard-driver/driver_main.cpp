// wizard-driver.exe [--out FOLDER] [--keep] [--allow-restart] SCRIPT
//
// Runs the steps of SCRIPT (a text file, one step per line, '#' starts a comment) against
// one program that the script starts, and prints what it saw, one line per event, each with
// the milliseconds since the program was started. Ends with exit code 0 when every step
// succeeded, 1 at the first step that failed (the program is then ended unless --keep),
// 2 for a usage or script error.
//
// Steps:
//   start COMMAND LINE         start the program (start-traced: as its debugger, printing
//                              each debug-output line as "trace ...")
//   wait-host [MS]             until the program shows its main window
//   wait-page PAGE [MS]        until the wizard shows confirm, progress or complete
//   wait-bar N [MS]            until the progress bar stands at N or beyond
//   read                       print the main window and the controls of its shown page
//   click ID | press ID        click the control with the mouse | post it BM_CLICK
//   click-item N [ctrl]        click list item N (holding Ctrl)
//   click-list-empty           click the list below its last item
//   key NAME                   press a key (escape, enter, space, tab, up, down, alt+f4, ...)
//   close | close-button       post WM_CLOSE to the main window | click its caption's close button
//   wait-box [MS]              until a message box shows; print it
//   answer BUTTON [MS]         answer the message box (ok, cancel, yes, no or an id)
//   no-box [MS]                watch for a message box for MS; print whether one came
//   shot NAME [box]            save the main window (or the box) to FOLDER\NAME.bmp
//   probe                      load the probe: count waits, record progress reports
//   waits | reports            print the counted waits | the recorded progress reports
//   wait-list                  print each counted wait: length, start, time taken, thread, and
//                              where in the program it was asked for (offset in its executable)
//   modules                    print the modules the program has loaded, with their sizes, and
//                              the images it has mapped for their resources alone
//   close-item                 print the state of Close in the main window's system menu
//   memory                     print the program's working set and its peak
//   sleep MS                   wait
//   wait-exit [MS]             until the program ends; print its exit code
//   end                        end the program if it still runs
//
// OK is never given to a message box while the wizard shows its completion page (the restart
// question) unless --allow-restart is given: under Wine a restart ends every process of the
// prefix.
#include "debug_events.h"
#include "driver.h"
#include "probe_client.h"

#include "base/bounded_text.h"
#include "res/resource_ids.h"
#include "ui/wizard_state.h"

#include <commctrl.h>
#include <psapi.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace {

CRITICAL_SECTION g_sayLock;
LARGE_INTEGER g_frequency = {};
LONGLONG g_origin = 0;

// A span of the performance counter in milliseconds.
double CounterSpanMs(LONGLONG span)
{
    return static_cast<double>(span) * 1000.0 / static_cast<double>(g_frequency.QuadPart);
}

struct Target {
    HANDLE process = nullptr;
    DWORD processId = 0;
    HANDLE debugThread = nullptr;
    HANDLE started = nullptr;  // set by the debug thread once the process exists
    bool startFailed = false;
    wchar_t commandLine[2048] = {};
};

Target g_target;
ProbeClient g_probe;
wchar_t g_outFolder[MAX_PATH] = L".";
bool g_keep = false;
bool g_allowRestart = false;

constexpr DWORD kDefaultWaitMs = 30000;

// ---- arguments ----------------------------------------------------------------------------

// Splits off the next word (double quotes group words); returns false when none is left.
bool NextWord(const wchar_t*& cursor, wchar_t (&word)[512])
{
    while (*cursor == L' ' || *cursor == L'\t')
        ++cursor;
    if (!*cursor)
        return false;
    size_t length = 0;
    bool quoted = false;
    while (*cursor && (quoted || (*cursor != L' ' && *cursor != L'\t'))) {
        if (*cursor == L'"') {
            quoted = !quoted;
        } else if (length + 1 < 512) {
            word[length++] = *cursor;
        }
        ++cursor;
    }
    word[length] = L'\0';
    return true;
}

bool ParseNumber(const wchar_t* text, long* value)
{
    if (!text[0])
        return false;
    wchar_t* end = nullptr;
    long parsed = wcstol(text, &end, 0);
    if (*end)
        return false;
    *value = parsed;
    return true;
}

// The optional number after the step's arguments, or the default.
DWORD OptionalMs(const wchar_t* text, DWORD fallback)
{
    long value = 0;
    return ParseNumber(text, &value) && value >= 0 ? static_cast<DWORD>(value) : fallback;
}

// The next word as an optional time in milliseconds, or the default.
DWORD NextMs(const wchar_t*& cursor, DWORD fallback)
{
    wchar_t word[512] = {};
    return NextWord(cursor, word) ? OptionalMs(word, fallback) : fallback;
}

// The next word as a number; false when there is none or it is not a number.
bool NextNumber(const wchar_t*& cursor, long* value)
{
    wchar_t word[512] = {};
    return NextWord(cursor, word) && ParseNumber(word, value);
}

// ---- the driven program ---------------------------------------------------------------------

bool Running()
{
    return g_target.process && WaitForSingleObject(g_target.process, 0) == WAIT_TIMEOUT;
}

void PrintDebugString(const std::wstring& text)
{
    if (text.empty())
        return;
    // At most 1023 characters of a line.
    wchar_t line[1100] = L"trace ";
    AppendQuoted(line, 1100, text.substr(0, 1023).c_str());
    Say(L"%ls", line);
}

// Starts the program from its command line (the time origin is its start) and keeps its
// process; false, said, when it cannot be started.
bool CreateTarget(DWORD creationFlags)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    SetTimeOrigin();
    if (!CreateProcessW(nullptr, g_target.commandLine, nullptr, nullptr, FALSE, creationFlags, nullptr, nullptr,
                        &startup, &info)) {
        Say(L"start failed (error %lu)", GetLastError());
        return false;
    }
    g_target.process = info.hProcess;
    g_target.processId = info.dwProcessId;
    CloseHandle(info.hThread);
    return true;
}

// The program as a debuggee: its debug output is printed as it comes. The debugger lets go
// of it when the driver ends first (the program then runs on).
DWORD WINAPI DebugLoop(void*)
{
    if (!CreateTarget(DEBUG_ONLY_THIS_PROCESS)) {
        g_target.startFailed = true;
        SetEvent(g_target.started);
        return 0;
    }
    DebugSetProcessKillOnExit(FALSE);
    SetEvent(g_target.started);
    for (;;) {
        WatchedDebugEvent event;
        if (!NextDebugEvent(g_target.process, INFINITE, &event))
            return 0;
        if (event.kind == WatchedDebugEvent::kOutput)
            PrintDebugString(event.text);
        else if (event.kind == WatchedDebugEvent::kExit)
            return 0;
    }
}

bool StartProgram(const wchar_t* commandLine, bool traced)
{
    if (g_target.process) {
        Say(L"start: a program was started already");
        return false;
    }
    if (!CopyText(g_target.commandLine, commandLine) || !commandLine[0]) {
        Say(L"start: command line empty or too long");
        return false;
    }
    if (traced) {
        g_target.started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!g_target.started)
            return false;
        g_target.debugThread = CreateThread(nullptr, 0, &DebugLoop, nullptr, 0, nullptr);
        if (!g_target.debugThread)
            return false;
        WaitForSingleObject(g_target.started, INFINITE);
        if (g_target.startFailed)
            return false;
    } else if (!CreateTarget(0)) {
        return false;
    }
    Say(L"started pid %lu", g_target.processId);
    return true;
}

void EndProgram(const wchar_t* why)
{
    if (Running()) {
        TerminateProcess(g_target.process, 0xDEAD);
        WaitForSingleObject(g_target.process, 5000);
        Say(L"ended by the driver (%ls)", why);
    }
}

// ---- waiting --------------------------------------------------------------------------------

HWND Host()
{
    return g_target.processId ? FindHost(g_target.processId) : nullptr;
}

// The progress bar's position while the progress page is shown (-1 when its bar is not);
// false on any other page.
bool ReadProgressBar(HWND host, int* position)
{
    HWND pageWindow = nullptr;
    if (CurrentPage(host, &pageWindow) != Page::Progress)
        return false;
    HWND bar = FindVisibleControl(pageWindow, IDC_PROGRESS_BAR);
    *position = bar ? ProgressPosition(bar) : -1;
    return true;
}

// Polls until test() is true or the time is up; prints the bar's moves while it waits.
template <class Test> bool WaitUntil(DWORD timeoutMs, Test test)
{
    static int lastBar = -1;
    LONGLONG deadline = static_cast<LONGLONG>(NowMs()) + timeoutMs;
    for (;;) {
        int position = -1;
        if (ReadProgressBar(Host(), &position) && position != lastBar && position >= 0) {
            Say(L"bar-seen %d", position);
            lastBar = position;
        }
        if (test())
            return true;
        if (static_cast<LONGLONG>(NowMs()) >= deadline)
            return false;
        if (g_target.process && !Running() && !test()) {
            DWORD code = 0;
            GetExitCodeProcess(g_target.process, &code);
            Say(L"the program ended (exit code %lu)", code);
            return false;
        }
        Sleep(2);
    }
}

// ---- steps ----------------------------------------------------------------------------------

using StepFunction = bool (*)(const wchar_t* arguments);

bool NeedProgram()
{
    if (!g_target.process) {
        Say(L"no program started");
        return false;
    }
    return true;
}

// The main window of the started program; null when there is none, said with the given text
// (when there is one).
HWND NeedHost(const wchar_t* missingText)
{
    if (!NeedProgram())
        return nullptr;
    HWND host = Host();
    if (!host && missingText)
        Say(L"%ls", missingText);
    return host;
}

bool StepStart(const wchar_t* arguments) { return StartProgram(arguments, false); }
bool StepStartTraced(const wchar_t* arguments) { return StartProgram(arguments, true); }

bool StepWaitHost(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    DWORD timeout = NextMs(arguments, kDefaultWaitMs);
    HWND host = nullptr;
    if (!WaitUntil(timeout, [&] { return (host = Host()) != nullptr; })) {
        Say(L"timeout: no window shown");
        return false;
    }
    wchar_t className[128] = {};
    GetClassNameW(host, className, 128);
    Say(L"host shown %ls", className);
    return true;
}

void SayBox(HWND box);

bool StepWaitPage(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    wchar_t word[512] = {};
    const wchar_t* cursor = arguments;
    Page wanted = Page::None;
    if (!NextWord(cursor, word) || !PageFromName(word, &wanted)) {
        Say(L"wait-page: confirm, progress or complete");
        return false;
    }
    DWORD timeout = NextMs(cursor, kDefaultWaitMs);
    if (!WaitUntil(timeout, [&] { return CurrentPage(Host(), nullptr) == wanted; })) {
        Say(L"timeout: page %ls not shown (shown: %ls)", PageName(wanted), PageName(CurrentPage(Host(), nullptr)));
        // A box that stands in the page's way says why.
        HWND box = FindBox(g_target.processId, Host());
        if (box)
            SayBox(box);
        return false;
    }
    Say(L"page %ls", PageName(wanted));
    return true;
}

bool StepWaitBar(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    const wchar_t* cursor = arguments;
    long wanted = 0;
    if (!NextNumber(cursor, &wanted)) {
        Say(L"wait-bar: a position");
        return false;
    }
    DWORD timeout = NextMs(cursor, kDefaultWaitMs);
    int position = -1;
    bool reached = WaitUntil(timeout, [&] { return ReadProgressBar(Host(), &position) && position >= wanted; });
    if (!reached) {
        Say(L"timeout: bar at %d, not %ld", position, wanted);
        return false;
    }
    Say(L"bar %d", position);
    return true;
}

bool StepRead(const wchar_t*)
{
    HWND host = NeedHost(L"read: no window shown");
    if (!host)
        return false;
    ReadWindow(g_target.process, host);
    return true;
}

HWND ControlOfPage(const wchar_t* arguments, int* id)
{
    long value = 0;
    if (!NextNumber(arguments, &value)) {
        Say(L"a control id is needed");
        return nullptr;
    }
    *id = static_cast<int>(value);
    HWND host = Host();
    HWND control = host ? FindVisibleControl(host, *id) : nullptr;
    if (!control)
        Say(L"control %d not shown", *id);
    return control;
}

bool StepClick(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    int id = 0;
    // A page just shown may still be laid out or filled: the click waits until the program
    // waits for input (a busy machine lost clicks given 10 ms after the page showed).
    WaitForInputIdle(g_target.process, 5000);
    HWND control = ControlOfPage(arguments, &id);
    if (!control)
        return false;
    BringToFront(Host());
    Say(L"click %d", id);
    if (!ClickWindowCentre(control)) {
        Say(L"click failed (error %lu)", GetLastError());
        return false;
    }
    return true;
}

bool StepPress(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    int id = 0;
    HWND control = ControlOfPage(arguments, &id);
    if (!control)
        return false;
    Say(L"press %d", id);
    return PostMessageW(control, BM_CLICK, 0, 0) != FALSE;
}

HWND ShownList()
{
    HWND host = Host();
    HWND list = host ? FindVisibleControl(host, IDC_PRINTER_LIST) : nullptr;
    if (!list)
        Say(L"no list shown");
    return list;
}

// The selection as a set of item numbers (lists of the wizard are short).
unsigned long long SelectedItems(HWND list)
{
    unsigned long long items = 0;
    int count = ListItemCount(list);
    for (int item = 0; item < count && item < 64; ++item) {
        if (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_SELECTED) & LVIS_SELECTED)
            items |= 1ull << item;
    }
    return items;
}

// A click given with SendInput is taken by the program some time later: the next step would
// otherwise read the list before (or while) it changes. Waits until the list shows the
// selection the click makes, then until the program has handled what the change sent to the
// page (a message sent now is taken only after the handler that changed the selection).
bool WaitForSelection(HWND list, unsigned long long expected, DWORD timeout)
{
    DWORD started = GetTickCount();
    while (SelectedItems(list) != expected) {
        if (GetTickCount() - started >= timeout) {
            Say(L"the list did not take the click");
            return false;
        }
        Sleep(10);
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(GetParent(list), WM_NULL, 0, 0, SMTO_NORMAL, timeout, &ignored);
    return true;
}

bool StepClickItem(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    wchar_t word[512] = {};
    const wchar_t* cursor = arguments;
    long item = 0;
    if (!NextNumber(cursor, &item)) {
        Say(L"click-item: an item number");
        return false;
    }
    bool withControl = NextWord(cursor, word) && _wcsicmp(word, L"ctrl") == 0;
    HWND list = ShownList();
    RECT rect = {};
    if (!list || !ListItemRect(g_target.process, list, static_cast<int>(item), &rect)) {
        Say(L"click-item: no item %ld", item);
        return false;
    }
    BringToFront(Host());
    Say(L"click-item %ld%ls", item, withControl ? L" ctrl" : L"");
    POINT point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    unsigned long long bit = item < 64 ? 1ull << item : 0;
    unsigned long long expected = withControl ? SelectedItems(list) ^ bit : bit;
    return ClickAt(point, withControl) && WaitForSelection(list, expected, 5000);
}

bool StepClickListEmpty(const wchar_t*)
{
    if (!NeedProgram())
        return false;
    HWND list = ShownList();
    if (!list)
        return false;
    RECT client = {};
    GetClientRect(list, &client);
    POINT point = {client.right / 2, client.bottom - 6};
    int count = ListItemCount(list);
    RECT last = {};
    if (count > 0 && ListItemRect(g_target.process, list, count - 1, &last)) {
        POINT below = {0, last.bottom};
        ScreenToClient(list, &below);
        if (below.y + 6 >= client.bottom) {
            Say(L"click-list-empty: the list has no empty space");
            return false;
        }
    }
    ClientToScreen(list, &point);
    BringToFront(Host());
    Say(L"click-list-empty");
    return ClickAt(point, false) && WaitForSelection(list, 0, 5000);
}

bool StepKey(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    wchar_t word[512] = {};
    const wchar_t* cursor = arguments;
    if (!NextWord(cursor, word)) {
        Say(L"key: a key name");
        return false;
    }
    HWND host = Host();
    if (host)
        BringToFront(GetLastActivePopup(host));
    Say(L"key %ls", word);
    if (!PressKey(word)) {
        Say(L"key %ls: unknown or not sent", word);
        return false;
    }
    return true;
}

bool StepClose(const wchar_t*)
{
    HWND host = NeedHost(nullptr);
    if (!host)
        return false;
    Say(L"close");
    return PostMessageW(host, WM_CLOSE, 0, 0) != FALSE;
}

bool StepCloseButton(const wchar_t*)
{
    HWND host = NeedHost(nullptr);
    if (!host)
        return false;
    // The caption lies between the top of the frame and the client area; its close button is
    // the last one on the right.
    RECT window = {};
    GetWindowRect(host, &window);
    POINT clientTop = {0, 0};
    ClientToScreen(host, &clientTop);
    int frame = clientTop.x - window.left;
    POINT point = {window.right - frame - GetSystemMetrics(SM_CXSIZE) / 2 - 1, (window.top + frame + clientTop.y) / 2};
    BringToFront(host);
    Say(L"close-button at %ld,%ld", point.x, point.y);
    return ClickAt(point, false);
}

bool WaitForBox(DWORD timeout, HWND* box)
{
    return WaitUntil(timeout, [&] { return (*box = FindBox(g_target.processId, Host())) != nullptr; });
}

// The box, and with the probe loaded the style the program asked for it.
void SayBox(HWND box)
{
    ReadBox(box);
    if (g_probe.Attached() && g_probe.Shared()->boxCount > 0) {
        LONG last = g_probe.Shared()->boxCount - 1;
        UINT style = last < 64 ? g_probe.Shared()->boxStyles[last] : 0;
        Say(L"box-style 0x%x%ls%ls", style, (style & MB_RIGHT) ? L" right" : L"", (style & MB_RTLREADING) ? L" rtl-reading" : L"");
    }
}

// Waits for a message box and prints it; null, with the timeout text said, when none shows.
HWND WaitAndSayBox(DWORD timeout, const wchar_t* timeoutText)
{
    HWND box = nullptr;
    if (!WaitForBox(timeout, &box)) {
        Say(L"%ls", timeoutText);
        return nullptr;
    }
    SayBox(box);
    return box;
}

bool StepWaitBox(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    return WaitAndSayBox(NextMs(arguments, kDefaultWaitMs), L"timeout: no message box") != nullptr;
}

bool StepAnswer(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    struct Answer {
        const wchar_t* name;
        int id;
    };
    const Answer answers[] = {{L"ok", IDOK}, {L"cancel", IDCANCEL}, {L"yes", IDYES}, {L"no", IDNO}};
    wchar_t word[512] = {};
    const wchar_t* cursor = arguments;
    if (!NextWord(cursor, word)) {
        Say(L"answer: ok, cancel, yes, no or a button id");
        return false;
    }
    long id = 0;
    for (const Answer& answer : answers) {
        if (_wcsicmp(answer.name, word) == 0)
            id = answer.id;
    }
    if (id == 0 && !ParseNumber(word, &id)) {
        Say(L"answer: unknown button %ls", word);
        return false;
    }
    HWND box = WaitAndSayBox(NextMs(cursor, kDefaultWaitMs), L"timeout: no message box to answer");
    if (!box)
        return false;
    CurrentPage(Host(), nullptr);
    if (id == IDOK && !g_allowRestart && CompletePageSeen()) {
        Say(L"refused: OK to the restart question would end every process of the prefix");
        return false;
    }
    HWND button = GetDlgItem(box, static_cast<int>(id));
    if (!button) {
        Say(L"answer: the box has no button %ld", id);
        return false;
    }
    Say(L"answer %ld", id);
    if (!PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button)))
        return false;
    if (!WaitUntil(10000, [&] { return !IsWindow(box) || !IsWindowVisible(box); })) {
        Say(L"the box stayed after the answer");
        return false;
    }
    Say(L"box closed");
    return true;
}

bool StepNoBox(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    DWORD timeout = NextMs(arguments, 1000);
    HWND box = nullptr;
    if (WaitForBox(timeout, &box)) {
        SayBox(box);
        return true;
    }
    Say(L"no box");
    return true;
}

bool StepShot(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    wchar_t name[512] = {};
    wchar_t which[512] = {};
    const wchar_t* cursor = arguments;
    if (!NextWord(cursor, name)) {
        Say(L"shot: a name");
        return false;
    }
    NextWord(cursor, which);
    HWND host = Host();
    HWND window = _wcsicmp(which, L"box") == 0 ? FindBox(g_target.processId, host) : host;
    if (!window) {
        Say(L"shot %ls: nothing shown", name);
        return false;
    }
    wchar_t path[MAX_PATH] = {};
    CopyText(path, g_outFolder);
    if (!AppendText(path, L"\\") || !AppendText(path, name) || !AppendText(path, L".bmp")) {
        Say(L"shot %ls: path too long", name);
        return false;
    }
    // The window is brought forward and given a moment to paint what it shows.
    HWND front = _wcsicmp(which, L"box") == 0 ? window : GetLastActivePopup(host);
    if (GetForegroundWindow() == front)
        SetForegroundWindow(GetDesktopWindow());
    BringToFront(front);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(150);
    int width = 0;
    int height = 0;
    if (!SaveWindowPicture(window, path, &width, &height)) {
        Say(L"shot %ls failed (error %lu)", name, GetLastError());
        return false;
    }
    Say(L"shot %ls.bmp %dx%d", name, width, height);
    return true;
}

bool StepProbe(const wchar_t*)
{
    HWND host = NeedHost(L"probe: no window shown yet");
    if (!host)
        return false;
    DWORD windowThread = GetWindowThreadProcessId(host, nullptr);
    if (!g_probe.Attach(g_target.process, g_target.processId, windowThread))
        return false;
    Say(L"probe ready, %ld wait imports redirected", g_probe.Shared()->patchedSlots);
    return true;
}

bool NeedProbe()
{
    if (!g_probe.Attached()) {
        Say(L"the probe is not loaded");
        return false;
    }
    return true;
}

bool StepWaits(const wchar_t*)
{
    if (!NeedProbe())
        return false;
    const ProbeShared* shared = g_probe.Shared();
    Say(L"waits %ld requested %lld ms slept %.1f ms", shared->waitCount, shared->waitRequestedMs,
        CounterSpanMs(shared->waitElapsedCounter));
    return true;
}

bool StepWaitList(const wchar_t*)
{
    if (!NeedProbe())
        return false;
    const ProbeShared* shared = g_probe.Shared();
    LONG count = shared->waitCount < kProbeMaxWaits ? shared->waitCount : kProbeMaxWaits;
    for (LONG i = 0; i < count; ++i) {
        const ProbeWait& wait = shared->waits[i];
        Say(L"wait %lu ms at %.1f took %.1f ms thread %lu from %#lx", wait.requestedMs, CounterToMs(wait.counter),
            CounterSpanMs(wait.elapsedCounter), wait.threadId, wait.callerRva);
    }
    return true;
}

bool StepModules(const wchar_t*)
{
    if (!NeedProgram())
        return false;
    HMODULE modules[1024] = {};
    DWORD needed = 0;
    if (!EnumProcessModulesEx(g_target.process, modules, sizeof(modules), &needed, LIST_MODULES_ALL)) {
        Say(L"modules: unknown (error %lu)", GetLastError());
        return false;
    }
    DWORD count = needed / sizeof(HMODULE);
    if (count > 1024)
        count = 1024;
    unsigned long long total = 0;
    for (DWORD i = 0; i < count; ++i) {
        wchar_t name[MAX_PATH] = {};
        MODULEINFO info = {};
        GetModuleFileNameExW(g_target.process, modules[i], name, MAX_PATH);
        GetModuleInformation(g_target.process, modules[i], &info, sizeof(info));
        total += info.SizeOfImage;
        Say(L"module %lu KB %ls", info.SizeOfImage / 1024, name);
    }
    Say(L"modules %lu, %llu KB of images", count, total / 1024);
    // Images mapped for their resources alone (LOAD_LIBRARY_AS_IMAGE_RESOURCE) are no modules:
    // one line each, by the file they map.
    BYTE* address = nullptr;
    void* lastBase = nullptr;
    MEMORY_BASIC_INFORMATION region = {};
    while (VirtualQueryEx(g_target.process, address, &region, sizeof(region)) == sizeof(region)) {
        if (region.Type == MEM_IMAGE && region.AllocationBase != lastBase) {
            lastBase = region.AllocationBase;
            bool isModule = false;
            for (DWORD i = 0; i < count && !isModule; ++i)
                isModule = modules[i] == reinterpret_cast<HMODULE>(region.AllocationBase);
            wchar_t name[MAX_PATH] = {};
            if (!isModule && GetMappedFileNameW(g_target.process, region.AllocationBase, name, MAX_PATH))
                Say(L"mapped %ls", name);
        }
        BYTE* next = static_cast<BYTE*>(region.BaseAddress) + region.RegionSize;
        if (next <= address)
            break;
        address = next;
    }
    return true;
}

bool StepReports(const wchar_t*)
{
    if (!NeedProbe())
        return false;
    const ProbeShared* shared = g_probe.Shared();
    LONG count = shared->reportCount < kProbeMaxReports ? shared->reportCount : kProbeMaxReports;
    wchar_t positions[1024] = {};
    for (LONG i = 0; i < count; ++i) {
        const ProbeReport& report = shared->reports[i];
        wchar_t entry[64] = {};
        if (report.wParam == UNINSTALL_PROGRESS_POSITION)
            swprintf(entry, 64, L" %lld", static_cast<long long>(report.lParam));
        else if (report.wParam == UNINSTALL_PROGRESS_FINISHED)
            swprintf(entry, 64, L" finished");
        else
            swprintf(entry, 64, L" other:%llu", static_cast<unsigned long long>(report.wParam));
        AppendText(positions, entry);
        Say(L"report%ls at %.1f", entry, CounterToMs(report.counter));
    }
    Say(L"reports%ls", positions);
    return true;
}

bool StepCloseItem(const wchar_t*)
{
    if (!NeedProgram() || !NeedProbe())
        return false;
    HWND host = Host();
    LONG state = host ? g_probe.CloseItemState(host) : -1;
    if (state < 0) {
        Say(L"close-item: unknown (error %ld)", g_probe.Shared()->answerError);
        return false;
    }
    Say(L"close-item %ls (state 0x%lx)", (state & MF_GRAYED) ? L"grayed" : ((state & MF_DISABLED) ? L"disabled" : L"enabled"),
        state);
    return true;
}

bool StepMemory(const wchar_t*)
{
    if (!NeedProgram())
        return false;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(g_target.process, &counters, sizeof(counters))) {
        Say(L"memory: unknown (error %lu)", GetLastError());
        return false;
    }
    Say(L"memory peak %llu KB now %llu KB", static_cast<unsigned long long>(counters.PeakWorkingSetSize / 1024),
        static_cast<unsigned long long>(counters.WorkingSetSize / 1024));
    return true;
}

bool StepSleep(const wchar_t* arguments)
{
    Sleep(OptionalMs(arguments, 0));
    return true;
}

bool StepWaitExit(const wchar_t* arguments)
{
    if (!NeedProgram())
        return false;
    DWORD timeout = OptionalMs(arguments, kDefaultWaitMs);
    if (WaitForSingleObject(g_target.process, timeout) != WAIT_OBJECT_0) {
        Say(L"timeout: the program still runs");
        return false;
    }
    if (g_target.debugThread)
        WaitForSingleObject(g_target.debugThread, 5000);  // its last debug output first
    DWORD code = 0;
    GetExitCodeProcess(g_target.process, &code);
    Say(L"exit %lu", code);
    return true;
}

bool StepEnd(const wchar_t*)
{
    EndProgram(L"end");
    return true;
}

struct Step {
    const wchar_t* name;
    StepFunction run;
};

const Step kSteps[] = {
    {L"start", &StepStart},
    {L"start-traced", &StepStartTraced},
    {L"wait-host", &StepWaitHost},
    {L"wait-page", &StepWaitPage},
    {L"wait-bar", &StepWaitBar},
    {L"read", &StepRead},
    {L"click", &StepClick},
    {L"press", &StepPress},
    {L"click-item", &StepClickItem},
    {L"click-list-empty", &StepClickListEmpty},
    {L"key", &StepKey},
    {L"close", &StepClose},
    {L"close-button", &StepCloseButton},
    {L"wait-box", &StepWaitBox},
    {L"answer", &StepAnswer},
    {L"no-box", &StepNoBox},
    {L"shot", &StepShot},
    {L"probe", &StepProbe},
    {L"waits", &StepWaits},
    {L"wait-list", &StepWaitList},
    {L"modules", &StepModules},
    {L"reports", &StepReports},
    {L"close-item", &StepCloseItem},
    {L"memory", &StepMemory},
    {L"sleep", &StepSleep},
    {L"wait-exit", &StepWaitExit},
    {L"end", &StepEnd},
};

// ---- the script -------------------------------------------------------------------------------

// The script file as UTF-16 (it is read as UTF-8).
wchar_t* ReadScript(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size = {};
    char* bytes = nullptr;
    DWORD read = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart < 1024 * 1024)
        bytes = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<SIZE_T>(size.QuadPart) + 1));
    bool ok = bytes && ReadFile(file, bytes, static_cast<DWORD>(size.QuadPart), &read, nullptr) && read == size.QuadPart;
    CloseHandle(file);
    if (!ok) {
        if (bytes)
            HeapFree(GetProcessHeap(), 0, bytes);
        return nullptr;
    }
    int chars = MultiByteToWideChar(CP_UTF8, 0, bytes, -1, nullptr, 0);
    wchar_t* text = chars > 0 ? static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, chars * sizeof(wchar_t))) : nullptr;
    if (text)
        MultiByteToWideChar(CP_UTF8, 0, bytes, -1, text, chars);
    HeapFree(GetProcessHeap(), 0, bytes);
    return text;
}

// Runs one line; returns 0 (done), 1 (the step failed) or 2 (not a step).
int RunLine(wchar_t* line, int number)
{
    wchar_t* comment = wcschr(line, L'#');
    if (comment)
        *comment = L'\0';
    size_t length = wcslen(line);
    while (length > 0 && iswspace(line[length - 1]))
        line[--length] = L'\0';
    const wchar_t* cursor = line;
    while (*cursor == L' ' || *cursor == L'\t')
        ++cursor;
    if (!*cursor)
        return 0;
    wchar_t name[512] = {};
    NextWord(cursor, name);
    while (*cursor == L' ' || *cursor == L'\t')
        ++cursor;
    for (const Step& step : kSteps) {
        if (wcscmp(step.name, name) == 0) {
            if (step.run(cursor))
                return 0;
            Say(L"fail at line %d: %ls %ls", number, name, cursor);
            return 1;
        }
    }
    Say(L"line %d: unknown step %ls", number, name);
    return 2;
}

}  // namespace

// ---- output (declared in driver.h) -------------------------------------------------------------

void SetTimeOrigin()
{
    LARGE_INTEGER now = {};
    QueryPerformanceCounter(&now);
    g_origin = now.QuadPart;
}

double CounterToMs(LONGLONG counter)
{
    return CounterSpanMs(counter - g_origin);
}

double NowMs()
{
    LARGE_INTEGER now = {};
    QueryPerformanceCounter(&now);
    return CounterToMs(now.QuadPart);
}

void Say(const wchar_t* format, ...)
{
    wchar_t text[4096] = {};
    va_list arguments;
    va_start(arguments, format);
    vswprintf(text, 4096, format, arguments);
    va_end(arguments);
    text[4095] = L'\0';
    wchar_t line[4200] = {};
    swprintf(line, 4200, L"%9.1f %ls\n", NowMs(), text);
    char bytes[12800] = {};
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof(bytes), nullptr, nullptr);
    if (size <= 1)
        return;
    EnterCriticalSection(&g_sayLock);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, static_cast<DWORD>(size - 1), &written, nullptr);
    LeaveCriticalSection(&g_sayLock);
}

void AppendQuoted(wchar_t* out, size_t capacity, const wchar_t* text)
{
    AppendText(out, capacity, L"\"");
    for (const wchar_t* c = text; *c; ++c) {
        wchar_t piece[3] = {*c, 0, 0};
        if (*c == L'"' || *c == L'\\') {
            piece[0] = L'\\';
            piece[1] = *c;
        } else if (*c == L'\n') {
            piece[0] = L'\\';
            piece[1] = L'n';
        } else if (*c == L'\r') {
            continue;
        }
        if (!AppendText(out, capacity, piece))
            return;
    }
    AppendText(out, capacity, L"\"");
}

int wmain(int argc, wchar_t** argv)
{
    InitializeCriticalSection(&g_sayLock);
    QueryPerformanceFrequency(&g_frequency);
    SetTimeOrigin();
    const wchar_t* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"--out") == 0 && i + 1 < argc) {
            if (!CopyText(g_outFolder, argv[++i])) {
                Say(L"--out: folder name too long");
                return 2;
            }
        } else if (wcscmp(argv[i], L"--keep") == 0) {
            g_keep = true;
        } else if (wcscmp(argv[i], L"--allow-restart") == 0) {
            g_allowRestart = true;
        } else if (!script && argv[i][0] != L'-') {
            script = argv[i];
        } else {
            script = nullptr;
            break;
        }
    }
    if (!script) {
        Say(L"usage: wizard-driver [--out FOLDER] [--keep] [--allow-restart] SCRIPT");
        return 2;
    }
    wchar_t* text = ReadScript(script);
    if (!text) {
        Say(L"cannot read the script %ls", script);
        return 2;
    }
    int status = 0;
    int number = 0;
    // Empty lines matter for the line numbers: split by hand.
    wchar_t* line = text;
    while (line && status == 0) {
        ++number;
        wchar_t* next = wcschr(line, L'\n');
        if (next)
            *next++ = L'\0';
        status = RunLine(line, number);
        line = next;
    }
    HeapFree(GetProcessHeap(), 0, text);
    if (status != 0 && !g_keep)
        EndProgram(L"a step failed");
    Say(status == 0 ? L"done" : L"stopped");
    return status;
}
