// Fixtures of the wizard tests: the host run as the program runs it (its message loop offers
// every message to the pages' filters first), message boxes answered from another thread as
// a user would answer them, suite printer queues in the prefix, and stand-in worker threads.
#pragma once

#include "platform/mfc/mfc.h"
#include "ui/main_dialog.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One message box as it appeared on screen.
struct SeenBox {
    std::wstring caption;
    std::wstring text;
    HWND owner = nullptr;
};

// Answers the process's message boxes from a thread of its own, in the order they appear:
// the given answers first (IDOK, IDCANCEL), then IDCANCEL. Records what each box showed.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<int> answers = {});
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    std::vector<SeenBox> Seen() const;
    size_t Count() const { return Seen().size(); }

private:
    void Run();

    mutable std::mutex mutex_;
    std::vector<int> answers_;
    std::vector<SeenBox> seen_;
    std::vector<HWND> answered_;
    HANDLE stop_ = nullptr;
    std::thread thread_;
};

// The host of the tests: made modeless and driven by PumpWizard, which runs the program's
// modal loop rules (each message offered to PreTranslateMessage from its window up to the
// host). Ended() tells whether the wizard ended its dialog, and how.
class TestHost : public UninstallerMainDialog {
public:
    bool Ended() const { return m_nModalResult != -1; }
    int Result() const { return m_nModalResult; }
};

// Registers the host's private window class, as the application does at start-up.
void RegisterHostWindowClass();

// Pumps the thread's messages as the host's modal loop would, until done() or the time is
// up; done()'s last answer.
bool PumpWizard(HWND host, const std::function<bool()>& done, DWORD milliseconds);
void PumpWizardFor(HWND host, DWORD milliseconds);

// A key pressed on the window that has the keyboard focus (or on `window`): key down and up
// posted as the system posts them. system: with Alt held (WM_SYSKEYDOWN / WM_SYSKEYUP).
void PostKey(HWND window, UINT key, bool system = false);

// Copies the shipped language and picture libraries next to the test executable, where the
// host looks for them.
bool PlaceShippedLibraries();

// Printer queues of the suite in the prefix, removed again with their drivers.
class SuiteQueues {
public:
    SuiteQueues();
    ~SuiteQueues();
    // A local queue on `port` whose driver is `driver` (added when new).
    bool Add(const std::wstring& name, const std::wstring& driver, const std::wstring& port);

private:
    bool AddDriver(const std::wstring& name);
    std::wstring files_;
    std::vector<std::wstring> queues_;
    std::vector<std::wstring> drivers_;
};

// Stand-in workers. ScriptedWorker posts g_workerScript's positions, waits for
// g_workerRelease when it is set, then posts the finished report; it records its parameter.
struct WorkerRecord {
    void* parameter = nullptr;
    WorkerContext context;  // a copy of what the parameter pointed to when the thread began
    RunRequest request;     // a copy of the request it pointed to
    size_t modelCount = 0;
};
extern std::vector<int> g_workerScript;
extern HANDLE g_workerRelease;
extern WorkerRecord g_workerRecord;
extern volatile LONG g_workerRuns;
DWORD WINAPI ScriptedWorker(LPVOID parameter);
