// Random mutations of the demo description, each loaded through the file beside the executable
// and read by every query the program makes, in the build with the stack protector and checked
// accesses. Fixed seed; SETUP_MUTATION_CASES sets the number of cases (10,000 by default) and
// SETUP_MUTATION_SEED another seed.
#include "bad_descriptions.h"
#include "case_runner.h"
#include "setup_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

#if !defined(__SSP_STRONG__) || !defined(_GLIBCXX_ASSERTIONS)
#error "the mutation tests must be built with -fstack-protector-strong and -D_GLIBCXX_ASSERTIONS"
#endif

const unsigned long kDefaultCases = 10000;
const unsigned long kDefaultSeed = 20240808;

unsigned long FromEnvironment(const char* name, unsigned long fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    return *end == '\0' ? value : fallback;
}

using Mutations = SetupFileTest;

TEST_F(Mutations, EveryMutationOfTheDemoLoadsOrFailsCleanly)
{
    ASSERT_FALSE(DemoDescription().empty()) << "no demo description beside the executable";
    const unsigned long cases = FromEnvironment("SETUP_MUTATION_CASES", kDefaultCases);
    const unsigned long seed = FromEnvironment("SETUP_MUTATION_SEED", kDefaultSeed);

    DescriptionMutator mutator(static_cast<uint32_t>(seed));
    CaseRunner runner(30000);
    DWORD start = GetTickCount();
    unsigned long loaded = 0;
    unsigned long failing = 0;
    size_t calls = 0;
    for (unsigned long i = 0; i < cases; ++i) {
        std::string name = "mutation " + std::to_string(i) + " of seed " + std::to_string(seed);
        std::string bytes = mutator.Next();
        CaseOutcome outcome = runner.Run(name, bytes);
        ASSERT_TRUE(outcome.written) << name;
        loaded += outcome.loaded;
        calls += outcome.report.calls;
        if (!outcome.oneTraceLineWhenFailed || !outcome.report.faults.empty()) {
            // The first few are reported in full; the first is kept to be tried again.
            if (failing == 0)
                KeepFailedCase(bytes);
            if (++failing <= 5) {
                ADD_FAILURE() << name << (outcome.oneTraceLineWhenFailed ? "" : ": not one trace line for a failed load")
                              << ::testing::PrintToString(outcome.report.faults);
            }
        }
    }
    DWORD elapsed = GetTickCount() - start;
    std::printf("mutations: %lu cases of seed %lu, %lu loaded, %lu failed to load, %zu queries, %lu ms "
                "(slowest case %lu ms: %s)\n",
                cases, seed, loaded, cases - loaded, calls, elapsed, runner.SlowestMs(), runner.SlowestName().c_str());
    EXPECT_EQ(0ul, failing) << "cases that broke a promise";
    // Most mutations must still parse, or the queries are hardly exercised.
    EXPECT_GT(loaded, cases / 3);
}

}  // namespace
