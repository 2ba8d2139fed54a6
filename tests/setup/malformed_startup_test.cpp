// The real program, installed in the prefix, given malformed setup descriptions of each kind and
// from the mutation loop: it ends with exit code 1 after one trace line, before anything is shown.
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

// The first five mutations of the demo that the loader rejects (the mutation test's own seed),
// each given to the real program: a start of it under Wine takes seconds.
TEST(MalformedSetupDescription, RejectedMutationsEndTheProgramWithCodeOne)
{
    ASSERT_FALSE(DemoDescription().empty()) << "no demo description beside the executable";
    InstalledSuite suite;
    ASSERT_TRUE(suite.Ready());
    const std::wstring setupFile = suite.Folder() + L"\\SetupInfo.xml";
    const int kRejectedMutations = 5;
    DescriptionMutator mutator(20240808);
    int tried = 0;
    for (int i = 0; tried < kRejectedMutations && i < 1000; ++i) {
        std::string bytes = mutator.Next();
        ASSERT_TRUE(suite.WriteSetup(bytes));
        if (LoadSetupDescriptionFrom(setupFile.c_str()))
            continue;
        ++tried;
        SCOPED_TRACE("mutation " + std::to_string(i));
        DebugRunResult run = RunUnderDebugger(L"\"" + suite.Executable() + L"\"", 30000);
        ASSERT_TRUE(run.finished) << "still running: a window was shown";
        EXPECT_EQ(1u, run.exitCode);
        EXPECT_EQ(1, std::count(run.trace.begin(), run.trace.end(), std::wstring(kTraceSetupLoadFailed)));
    }
    EXPECT_EQ(kRejectedMutations, tried);
}
