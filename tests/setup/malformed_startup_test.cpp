// The real program, installed in the prefix, given a malformed setup description of each kind:
// it ends with exit code 1 after one trace line, before anything is shown.
#include "setup/setup_description.h"
#include "bad_descriptions.h"
#include "debug_run.h"
#include "installed_suite.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(MalformedSetupDescription, TheProgramEndsWithCodeOne)
{
    ASSERT_FALSE(DemoDescription().empty()) << "no demo description beside the executable";
    InstalledSuite suite;
    ASSERT_TRUE(suite.Ready());
    for (const BadDescription& c : MalformedSamples()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(suite.WriteSetup(c.bytes));
        DebugRunResult run = RunUnderDebugger(L"\"" + suite.Executable() + L"\"", 30000);
        ASSERT_TRUE(run.finished) << "still running: a window was shown";
        EXPECT_EQ(1u, run.exitCode);
        EXPECT_EQ(1, std::count(run.trace.begin(), run.trace.end(), std::wstring(kTraceSetupLoadFailed)));
    }
}
