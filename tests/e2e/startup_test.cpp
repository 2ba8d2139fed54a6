// The real program, run in the prefix as the suite installs it: where it agrees to run, what
// ends it with exit code 1, the delay switch and the single instance.
#include "app/constants.h"
#include "app/removal_guard.h"
#include "base/library_search.h"
#include "setup/setup_description.h"
#include "debug_run.h"
#include "installed_suite.h"
#include "platform_state.h"
#include "window_waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>

namespace {

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

bool MutexExists()
{
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kSingleInstanceMutex);
    if (!mutex)
        return false;
    CloseHandle(mutex);
    return true;
}

// Closes the wizard from its confirmation state: the close question, answered with OK.
void CloseWizard(DWORD processId, HWND host)
{
    PostMessageW(host, WM_CLOSE, 0, 0);
    HWND question = WaitForTopWindow(processId, L"#32770", 10000, host);
    ASSERT_NE(nullptr, question) << "no close question";
    PostMessageW(question, WM_COMMAND, IDOK, 0);
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(MutexExists()) << "another wizard is running"; }
};

}  // namespace

TEST_F(Startup, MissingOrMalformedSetupDescriptionEndsWithCodeOneAndOneTraceLine)
{
    const char* cases[] = {nullptr, "<SERTUP_INFO><MODEL></SERTUP_INFO>", ""};
    for (const char* xml : cases) {
        SCOPED_TRACE(xml ? xml : "(no file)");
        InstalledSuite suite;
        ASSERT_TRUE(suite.Ready());
        if (xml) {
            ASSERT_TRUE(suite.WriteSetup(xml));
        }
        DebugRunResult run = RunUnderDebugger(Quoted(suite.Executable()));
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(1u, run.exitCode);
        EXPECT_EQ(1, std::count(run.trace.begin(), run.trace.end(), std::wstring(kTraceSetupLoadFailed)));
        // Wine has no private namespaces: the removal guard says so (and the error) on its way.
        std::vector<std::wstring> lines = run.trace;
        auto unavailable = std::find(lines.begin(), lines.end(), std::wstring(kTraceGuardNamespaceUnavailable));
        if (unavailable != lines.end() && unavailable + 1 != lines.end())
            lines.erase(unavailable, unavailable + 2);
        const std::vector<std::wstring> expected = {kTraceLibrarySearchRestricted, Quoted(suite.Executable()),
                                                    kTraceSetupLoadFailed};
        EXPECT_EQ(expected, lines) << "the library search, the command line, then the failure";
    }
}

TEST_F(Startup, OutsideItsInstalledPlaceTheProgramEndsSilently)
{
    for (int levels : {1, 2, 4}) {
        SCOPED_TRACE(levels);
        InstalledSuite suite(levels);
        ASSERT_TRUE(suite.Ready());
        ASSERT_TRUE(suite.WriteSetup(MinimalSetupDescription()));
        DebugRunResult run = RunUnderDebugger(Quoted(suite.Executable()), 20000);
        ASSERT_TRUE(run.finished) << "a window was left open";
        EXPECT_EQ(0u, run.exitCode);
        EXPECT_EQ((std::vector<std::wstring>{kTraceLibrarySearchRestricted, Quoted(suite.Executable())}), run.trace);
    }
}

// Both programs restrict the library search to the system folder before they load any library
// at run time: between the loader's first breakpoint (the imported libraries are loaded then)
// and the restriction's trace line, no library is loaded. A run that goes on loads libraries
// only after it (the shell library splits the wizard's command line).
TEST_F(Startup, BothProgramsRestrictTheLibrarySearchBeforeTheirFirstLibraryLoad)
{
    InstalledSuite suite;
    ASSERT_TRUE(suite.Ready());
    ASSERT_TRUE(suite.WriteSetup("<SERTUP_INFO><MODEL></SERTUP_INFO>"));  // ends after start-up
    const std::wstring quiet = suite.Folder() + L"\\UninstallQuiet.exe";
    ASSERT_TRUE(CopyFileW((ShipFolder() + L"\\UninstallQuiet.exe").c_str(), quiet.c_str(), FALSE));
    for (const std::wstring& program : {suite.Executable(), quiet}) {
        SCOPED_TRACE(Narrow(program));
        DebugRunResult run = RunUnderDebugger(Quoted(program), 30000);
        ASSERT_TRUE(run.finished);
        std::wstring events;
        for (const std::wstring& event : run.events)
            events += event + L"\n";
        SCOPED_TRACE(Narrow(events));
        const auto breakpoint = std::find(run.events.begin(), run.events.end(), L"breakpoint");
        const auto restricted =
            std::find(run.events.begin(), run.events.end(), std::wstring(L"trace ") + kTraceLibrarySearchRestricted);
        ASSERT_NE(run.events.end(), breakpoint);
        ASSERT_NE(run.events.end(), restricted) << "the search was not restricted";
        ASSERT_LT(breakpoint, restricted);
        for (auto event = breakpoint; event != restricted; ++event) {
            EXPECT_NE(0u, event->compare(0, 5, L"load ")) << "loaded before the search was restricted";
            EXPECT_NE(0u, event->compare(0, 6, L"trace ")) << "something ran before the restriction";
        }
    }
    DeleteFileW(quiet.c_str());
}

// A removal that holds the guard (a console run as SYSTEM in session 0, here its lock file held
// by this test) keeps the wizard from starting a second one: it ends as a second start does,
// before it reads anything.
TEST_F(Startup, WhileAnotherRemovalHoldsTheGuardTheWizardEndsAtOnce)
{
    InstalledSuite suite;
    ASSERT_TRUE(suite.Ready());
    ASSERT_TRUE(suite.WriteSetup(MinimalSetupDescription()));
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring lockFile = std::wstring(windows) + L"\\VellixSuiteUninstall.lock";
    HANDLE lock = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, lock);
    DebugRunResult run = RunUnderDebugger(Quoted(suite.Executable()), 20000);
    CloseHandle(lock);
    ASSERT_TRUE(run.finished) << "a window was left open";
    EXPECT_EQ(0u, run.exitCode);
    EXPECT_EQ(1, std::count(run.trace.begin(), run.trace.end(), std::wstring(kTraceGuardHeld)));
    EXPECT_EQ(0, std::count(run.trace.begin(), run.trace.end(), std::wstring(kTraceSetupLoadFailed)));
    EXPECT_FALSE(MutexExists()) << "the single-instance mutex was kept";
}

TEST_F(Startup, SystemDirectorySpelledInOtherLetterCaseIsTheInstalledPlace)
{
    InstalledSuite suite;
    ASSERT_TRUE(suite.Ready());
    ASSERT_TRUE(suite.WriteSetup(MinimalSetupDescription("Case Suite")));
    std::wstring shouted = suite.Executable();
    std::transform(shouted.begin(), shouted.end(), shouted.begin(), [](wchar_t c) { return towupper(c); });

    DebugRun run(Quoted(shouted));
    ASSERT_TRUE(run.Start());
    HWND host = WaitForTopWindow(run.ProcessId(), kPrivateWindowClass, 20000);
    ASSERT_NE(nullptr, host) << "the wizard did not show";
    wchar_t title[256] = {};
    GetWindowTextW(host, title, 256);
    EXPECT_STREQ(L"Case Suite", title);
    EXPECT_TRUE(MutexExists());
    CloseWizard(run.ProcessId(), host);
    DebugRunResult result = run.Wait();
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_FALSE(MutexExists()) << "the mutex outlived the program";
}

TEST_F(Startup, DelaySwitchPausesOnlyAsTheFirstArgument)
{
    // Without a setup description each run ends right after start-up, so the time from the
    // command-line trace line (written just before the pause) to the exit is the pause, if
    // any, plus a few milliseconds of start-up. Runs of each kind are interleaved and the
    // fastest counts, so that load from other tests does not favour one kind.
    InstalledSuite suite;
    ASSERT_TRUE(suite.Ready());
    const wchar_t* kinds[] = {L"", L" /other /delay", L" /DELAY", L" /Delay x"};
    double fastest[4] = {1e9, 1e9, 1e9, 1e9};
    for (int round = 0; round < 4; ++round) {
        for (int kind = 0; kind < 4; ++kind) {
            DebugRunResult run = RunUnderDebugger(Quoted(suite.Executable()) + kinds[kind]);
            ASSERT_EQ(1u, run.exitCode);
            ASSERT_FALSE(run.traceMs.empty());
            fastest[kind] = std::min(fastest[kind], run.exitMs - run.traceMs.front());
        }
    }
    std::printf("command line traced to exit: plain %.0f ms, second place %.0f ms, /DELAY %.0f ms, /Delay %.0f ms\n",
                fastest[0], fastest[1], fastest[2], fastest[3]);
    // 200 ms, less the coarsest sleep granularity; the undelayed runs stay well below that.
    EXPECT_GE(fastest[2], 185.0);
    EXPECT_GE(fastest[3], 185.0);
    EXPECT_LT(fastest[0], 120.0);
    EXPECT_LT(fastest[1], 120.0);
}

TEST_F(Startup, SecondStartBringsTheRunningWizardOrItsMessageBoxToTheFront)
{
    InstalledSuite suite;
    ASSERT_TRUE(suite.Ready());
    ASSERT_TRUE(suite.WriteSetup(MinimalSetupDescription()));
    DebugRun first(Quoted(suite.Executable()));
    ASSERT_TRUE(first.Start());
    HWND host = WaitForTopWindow(first.ProcessId(), kPrivateWindowClass, 20000);
    ASSERT_NE(nullptr, host);

    ShowWindow(host, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(host));
    DebugRunResult second = RunUnderDebugger(Quoted(suite.Executable()), 20000);
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(0u, second.exitCode);
    EXPECT_FALSE(IsIconic(host)) << "not restored";
    EXPECT_EQ(host, GetForegroundWindow());

    // With the close question open, a further start brings the question forward.
    PostMessageW(host, WM_CLOSE, 0, 0);
    HWND question = WaitForTopWindow(first.ProcessId(), L"#32770", 10000, host);
    ASSERT_NE(nullptr, question);
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
    SetForegroundWindow(other);
    DebugRunResult third = RunUnderDebugger(Quoted(suite.Executable()), 20000);
    EXPECT_EQ(0u, third.exitCode);
    EXPECT_EQ(question, GetForegroundWindow());
    EXPECT_TRUE(MutexExists()) << "released while the wizard still runs";
    DestroyWindow(other);

    PostMessageW(question, WM_COMMAND, IDOK, 0);
    DebugRunResult result = first.Wait();
    EXPECT_TRUE(result.finished);
    EXPECT_FALSE(MutexExists());
}
