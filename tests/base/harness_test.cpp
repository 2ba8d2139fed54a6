// The harness itself: the trace is captured exactly, and an import override reaches the
// code under test and is undone at scope end.
#include "base/trace.h"
#include "debug_run.h"
#include "import_override.h"
#include "platform_state.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

DWORD WINAPI FakeTickCount() { return 42; }

// Kept out of line: within one function the compiler may load an import's address once.
__attribute__((noinline)) DWORD TicksThroughImport() { return GetTickCount(); }

}  // namespace

TEST(Harness, TraceLinesAreRecordedOnePerCall)
{
    TraceRecorder trace;
    Trace(L"first line");
    TraceFormat(L"code %u platform %u", 11u, 2u);
    ASSERT_EQ(2u, trace.Lines().size());
    EXPECT_EQ(L"first line", trace.Lines()[0]);
    EXPECT_EQ(L"code 11 platform 2", trace.Lines()[1]);
}

TEST(Harness, ImportOverrideIsScoped)
{
    {
        OVERRIDE_IMPORT(ticks, "kernel32.dll", GetTickCount, &FakeTickCount);
        EXPECT_EQ(42u, TicksThroughImport());
    }
    EXPECT_NE(42u, TicksThroughImport());  // the real clock again
}

TEST(Harness, ChildTraceAndExitCodeAreSeenByTheDebugger)
{
    std::wstring child = L"\"" + ExecutableFolder() + L"trace_child.exe\" alpha \"beta gamma\"";
    DebugRunResult run = RunUnderDebugger(child, 20000);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(3u, run.exitCode);
    EXPECT_EQ((std::vector<std::wstring>{L"alpha", L"beta gamma"}), run.trace);
}

// A case that hangs, for the test runner's own check that a hang under Wine is ended and named
// (tests/tools/test_runner_test.sh); skipped in every other run.
TEST(Harness, HangsOnlyWhenAskedTo)
{
    if (GetEnvironmentVariableW(L"UNINST_HANG_ON_PURPOSE", nullptr, 0) == 0)
        GTEST_SKIP() << "hangs only for the test runner's own check";
    Sleep(INFINITE);
}
