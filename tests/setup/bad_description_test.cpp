// Bad setup descriptions of every kind, loaded through the file beside the executable and read
// by every query the program makes, in this build with the stack protector and checked
// accesses: nothing crashes or overruns a buffer, a file that does not parse loads nothing,
// one that parses answers every query, and long texts are cut to each caller's buffer.
#include "bad_descriptions.h"
#include "case_runner.h"
#include "setup_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

// This file is built with the options of the hardened build (see CMakeLists.txt).
#if !defined(__SSP_STRONG__) || !defined(_GLIBCXX_ASSERTIONS)
#error "the bad-description tests must be built with -fstack-protector-strong and -D_GLIBCXX_ASSERTIONS"
#endif

// Runs every case of a kind and checks the promises common to all; prints the kind's figures.
// Returns the outcomes for checks of the kind's own.
std::vector<CaseOutcome> RunKind(const char* kind, const std::vector<BadDescription>& cases)
{
    CaseRunner runner;
    std::vector<CaseOutcome> outcomes;
    size_t loaded = 0;
    size_t calls = 0;
    bool kept = false;
    for (const BadDescription& c : cases) {
        SCOPED_TRACE(c.name);
        CaseOutcome outcome = runner.Run(c.name, c.bytes);
        EXPECT_TRUE(outcome.written);
        EXPECT_TRUE(outcome.oneTraceLineWhenFailed);
        EXPECT_EQ(std::vector<std::string>(), outcome.report.faults);
        EXPECT_EQ(c.expect == Expect::Loads, outcome.loaded) << (outcome.loaded ? "loaded" : "did not load");
        std::printf("  %-60s %-6s %5zu queries %6lu ms\n", c.name.c_str(), outcome.loaded ? "loaded" : "failed",
                    outcome.report.calls, outcome.ms);
        loaded += outcome.loaded;
        calls += outcome.report.calls;
        if (::testing::Test::HasFailure() && !kept) {
            KeepFailedCase(c.bytes);
            kept = true;
        }
        outcomes.push_back(std::move(outcome));
    }
    std::printf("%s: %zu cases, %zu loaded, %zu failed to load, %zu queries, slowest %lu ms (%s)\n", kind,
                cases.size(), loaded, cases.size() - loaded, calls, runner.SlowestMs(), runner.SlowestName().c_str());
    return outcomes;
}

bool NothingRead(const CaseOutcome& outcome) { return outcome.report.texts.empty(); }

class BadDescriptions : public SetupFileTest {
protected:
    void SetUp() override { ASSERT_FALSE(DemoDescription().empty()) << "no demo description beside the executable"; }
};

// The baseline, and a check of the table of queries: the demo answers every one of them.
TEST_F(BadDescriptions, TheDemoDescriptionAnswersEveryQuery)
{
    std::vector<CaseOutcome> outcomes = RunKind("demo", {{"demo", DemoDescription(), Expect::Loads}});
    EXPECT_EQ(std::vector<std::string>(), outcomes[0].report.silent);
}

// Cut after every byte: only a file that still holds the root's end tag loads.
TEST_F(BadDescriptions, CutShortAtEveryByte)
{
    const std::string& demo = DemoDescription();
    const size_t rootEnd = demo.rfind("</SERTUP_INFO>") + std::string("</SERTUP_INFO>").size();
    CaseRunner runner;
    size_t loaded = 0;
    for (size_t length = 0; length <= demo.size(); ++length) {
        std::string name = "cut after " + std::to_string(length) + " bytes";
        std::string bytes = Truncated(length);
        CaseOutcome outcome = runner.Run(name, bytes);
        ASSERT_TRUE(outcome.written);
        EXPECT_EQ(length >= rootEnd, outcome.loaded) << name;
        EXPECT_TRUE(outcome.oneTraceLineWhenFailed) << name;
        EXPECT_EQ(std::vector<std::string>(), outcome.report.faults) << name;
        loaded += outcome.loaded;
        if (::testing::Test::HasFailure()) {
            KeepFailedCase(bytes);
            break;
        }
    }
    std::printf("truncated: %zu cases, %zu loaded, slowest %lu ms\n", demo.size() + 1, loaded, runner.SlowestMs());
}

// A well-formed file with another root, or the root one level too deep, loads and yields
// nothing: every path starts at the root of that one name.
TEST_F(BadDescriptions, AnotherRootLoadsButNothingIsRead)
{
    std::vector<BadDescription> cases = WrongRoots();
    std::vector<CaseOutcome> outcomes = RunKind("wrong root", cases);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(NothingRead(outcomes[i])) << cases[i].name;
}

// The declaration's encoding is not what decides: the bytes are. A file whose bytes are ASCII
// or UTF-16 with either mark reads the title whatever its declaration claims.
TEST_F(BadDescriptions, WrongEncodingDeclaration)
{
    std::vector<BadDescription> cases = WrongEncodingDeclarations();
    std::vector<CaseOutcome> outcomes = RunKind("wrong encoding declaration", cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].expect != Expect::Loads || cases[i].name.find("Latin-1") != std::string::npos)
            continue;
        const auto& texts = outcomes[i].report.texts;
        ASSERT_FALSE(texts.empty()) << cases[i].name;
        EXPECT_EQ(L"Vellix Print & Scan Suite", texts[0].text) << cases[i].name;
    }
}

TEST_F(BadDescriptions, EveryElementEmpty)
{
    std::vector<BadDescription> cases = EmptyElements();
    std::vector<CaseOutcome> outcomes = RunKind("empty elements", cases);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(NothingRead(outcomes[i])) << cases[i].name;
}

// Every text and attribute value of the demo made 1,000 to 100,000 characters long: each text
// handed back is the value's beginning, cut to the caller's buffer (or to a record's field).
TEST_F(BadDescriptions, LongValuesAreCutToEachBuffer)
{
    std::vector<BadDescription> cases;
    for (size_t length : {1000u, 1023u, 1024u, 1025u, 4096u, 100000u})
        cases.push_back({std::to_string(length) + " characters in every value", WithEveryValue(PatternText(length)),
                         Expect::Loads});
    std::vector<CaseOutcome> outcomes = RunKind("long values", cases);
    size_t cut = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const size_t length = std::stoul(cases[i].name);
        const std::string value = PatternText(length);
        ASSERT_FALSE(NothingRead(outcomes[i]));
        for (const ReadText& read : outcomes[i].report.texts) {
            size_t expected = std::min(length, read.capacity - 1);
            ASSERT_EQ(expected, read.text.size()) << "buffer of " << read.capacity;
            ASSERT_EQ(std::wstring(value.begin(), value.begin() + expected), read.text);
            cut += expected < length;
        }
    }
    std::printf("long values: %zu texts handed back cut\n", cut);
    EXPECT_GT(cut, 0u);
}

TEST_F(BadDescriptions, DeepNesting)
{
    std::vector<BadDescription> cases = DeepNesting();
    std::vector<CaseOutcome> outcomes = RunKind("deep nesting", cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (outcomes[i].loaded && cases[i].name.find("sections") == std::string::npos) {
            ASSERT_FALSE(outcomes[i].report.texts.empty());
            EXPECT_EQ(L"Vellix Print & Scan Suite", outcomes[i].report.texts[0].text) << cases[i].name;
        }
    }
}

// Lists run to the end of their parent however long: every sibling is a record.
TEST_F(BadDescriptions, ThousandsOfSiblings)
{
    std::vector<BadDescription> cases = ThousandsOfSiblings();
    RunKind("thousands of siblings", cases);

    ASSERT_TRUE(LoadSetupText(cases[0].bytes));
    SetupItemList models;
    ASSERT_TRUE(QuerySiblingList(L"/SERTUP_INFO/MODEL/Model_Info", "type", models));
    ASSERT_EQ(kSetupItemListLimit, models.size());
    EXPECT_STREQ(L"Model 999", models.back().text);
    wchar_t fax[1024] = {};
    EXPECT_TRUE(QueryTextByAttrValue(L"/SERTUP_INFO/FaxName/FaxModel", L"Model 4999", fax));
    EXPECT_STREQ(L"Fax 4999", fax);

    ASSERT_TRUE(LoadSetupText(cases[3].bytes));
    SetupItemList processes;
    ASSERT_TRUE(QuerySiblingList(L"/SERTUP_INFO/STOPPROCESS/files", "", processes));
    EXPECT_EQ(900u, processes.size()) << "each entry, its text and its CDATA";
}

// Every record takes 4 KB: a million entries (4 MB of text) would take 4 GB, and the program
// died of it (std::bad_alloc) where memory was short. And where the program looks up the
// entries of one list in another, 3,000 folders of one ID and a file naming that ID 3,000 times
// (100 KB of text) kept the queries alone busy for more than nine minutes. Each list query stops
// at its limit, which bounds both.
TEST_F(BadDescriptions, ListsStopAtTheirLimit)
{
    std::string entries, folders, attributes;
    for (size_t i = 0; i < 1000000; ++i)
        entries += "<a/>";
    for (size_t i = 0; i < 20000; ++i) {
        folders += "<x64 ID=\"D" + std::to_string(i) + "\"/>";
        attributes += " d" + std::to_string(i) + "=\"D7\"";
    }
    const std::string xml = "<SERTUP_INFO><MODEL><Model_Info type=\"P\">First</Model_Info>" + entries +
                            "</MODEL><Program><Dst>" + folders + "</Dst><sourcefile" + attributes +
                            ">x64\\VxScanTool.exe</sourcefile></Program></SERTUP_INFO>";
    RunKind("list limit", {{"a million entries in a list, 20000 matches of an XPath and of a value", xml, Expect::Loads}});

    ASSERT_TRUE(LoadSetupText(xml));
    SetupItemList list;
    ASSERT_TRUE(QuerySiblingList(L"/SERTUP_INFO/MODEL/Model_Info", "type", list));
    ASSERT_EQ(kSetupItemListLimit, list.size());
    EXPECT_STREQ(L"First", list[0].text);
    ASSERT_TRUE(QueryNodeList(L"/SERTUP_INFO/Program/Dst/x64", "ID", list));
    EXPECT_EQ(kSetupItemListLimit, list.size());
    ASSERT_TRUE(QueryListByAttrValue(L"/SERTUP_INFO/Program/sourcefile", L"D7", list));
    ASSERT_EQ(kSetupItemListLimit, list.size());
    EXPECT_STREQ(L"x64\\VxScanTool.exe", list.back().text);

    std::string sameFolders, sameAttributes;
    for (size_t i = 0; i < 3000; ++i) {
        sameFolders += "<x64 ID=\"D\">\\Vellix</x64>";
        sameAttributes += " d" + std::to_string(i) + "=\"D\"";
    }
    RunKind("list limit", {{"3000 folders of one ID and a file naming it 3000 times",
                            "<SERTUP_INFO><Program><Dst>" + sameFolders + "</Dst><sourcefile" + sameAttributes +
                                ">x64\\VxScanTool.exe</sourcefile></Program></SERTUP_INFO>",
                            Expect::Loads}});
}

TEST_F(BadDescriptions, CharactersBeyondTheAnsiCodePage)
{
    RunKind("characters beyond the ANSI code page", CharactersBeyondTheAnsiCodePage());
}

// Entities are never expanded beyond the five of XML and character references: a document
// type's entities stay as written, whatever they would grow to.
TEST_F(BadDescriptions, EntityTricks)
{
    std::vector<BadDescription> cases = EntityTricks();
    std::vector<CaseOutcome> outcomes = RunKind("entity tricks", cases);
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_FALSE(outcomes[i].report.texts.empty()) << cases[i].name;
        EXPECT_LT(outcomes[i].report.texts[0].text.size(), 16u) << cases[i].name;
    }
}

TEST_F(BadDescriptions, AttributeFloods)
{
    std::vector<BadDescription> cases = AttributeFloods();
    RunKind("attribute floods", cases);

    // The attribute read is found behind 10,000 others.
    ASSERT_TRUE(LoadSetupText(cases[0].bytes));
    SetupItemList models;
    ASSERT_TRUE(QuerySiblingList(L"/SERTUP_INFO/MODEL/Model_Info", "type", models));
    ASSERT_EQ(3u, models.size());
    EXPECT_STREQ(L"MFP", models[1].attribute);
    // Every attribute of the value places the file once more.
    ASSERT_TRUE(LoadSetupText(cases[2].bytes));
    SetupItemList files;
    ASSERT_TRUE(QueryListByAttrValue(L"/SERTUP_INFO/Program/sourcefile", L"SUITE", files));
    EXPECT_EQ(503u, files.size());
}

TEST_F(BadDescriptions, MalformedFilesLoadNothing)
{
    RunKind("malformed", MalformedSamples());
}

}  // namespace


