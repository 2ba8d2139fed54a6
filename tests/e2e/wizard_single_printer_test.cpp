// One printer removed through the real wizard on the demo suite: the list in reverse order,
// the remove-selected button's rules under real clicks, only the chosen queue removed (its
// driver stays for the queue that shares it), and a finish without question or exit script.
#include "platform_state.h"
#include "wizard_run.h"

#include <gtest/gtest.h>

#include <winspool.h>

#include <algorithm>

namespace {

// The list's item texts (column 0), in list order.
std::vector<std::wstring> ListedNames(const DriverRun& run)
{
    std::vector<std::wstring> names;
    for (const std::wstring& line : run.All(L"item "))
        names.push_back(QuotedAfter(line, L"item "));
    return names;
}

int IndexOf(const std::vector<std::wstring>& names, const std::wstring& name)
{
    auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? -1 : static_cast<int>(at - names.begin());
}

}  // namespace

TEST(WizardSinglePrinter, RemovesTheChosenQueueOnlyAndFinishesWithoutQuestion)
{
    std::string installLog;
    ASSERT_TRUE(InstallDemoSuite(false, &installLog)) << installLog;
    const std::wstring chosen = L"Vellix LX-2100 Series (Copy 1)";
    const std::wstring sharing = L"Vellix LX-2100 Series";  // the same driver as the chosen queue

    // First look: the listed queues, then leave.
    DriverRun look = Drive(L"start UNINSTALLER\nwait-page confirm 60000\nread\npress 2\nanswer ok\nwait-exit 30000\n");
    SCOPED_TRACE(look.output);
    ASSERT_EQ(0u, look.exitCode);
    std::vector<std::wstring> listed = ListedNames(look);
    ASSERT_GE(listed.size(), 3u);
    int chosenItem = IndexOf(listed, chosen);
    int otherItem = IndexOf(listed, sharing);
    ASSERT_GE(chosenItem, 0);
    ASSERT_GE(otherItem, 0);

    // Newest first: the list is the spooler's order reversed.
    std::vector<std::wstring> spooler = LocalPrinters();
    std::vector<std::wstring> reversed(listed.rbegin(), listed.rend());
    std::vector<std::wstring> inSpoolerOrder;
    for (const std::wstring& name : spooler) {
        if (IndexOf(listed, name) >= 0)
            inSpoolerOrder.push_back(name);
    }
    EXPECT_EQ(inSpoolerOrder, reversed);

    std::wstring steps = DriverScript(L"single-printer.txt", {{L"CHOSEN_ITEM", std::to_wstring(chosenItem)},
                                                              {L"ADDED_ITEM", std::to_wstring(otherItem)}});
    DriverRun run = Drive(steps);
    SCOPED_TRACE(run.output);
    ASSERT_EQ(0u, run.exitCode);

    // The button after: nothing, one item, two items, a click on empty space, one item.
    std::vector<std::wstring> button = run.All(L"button 1051 ");
    std::vector<std::wstring> states;
    for (const std::wstring& line : button)
        states.push_back(line.substr(line.rfind(L' ') + 1));
    EXPECT_EQ((std::vector<std::wstring>{L"disabled", L"enabled", L"disabled", L"disabled", L"enabled"}), states);
    std::vector<std::wstring> lists = run.All(L"list 1052 ");
    ASSERT_EQ(5u, lists.size());
    const wchar_t* selected[] = {L" selected 0 ", L" selected 1 ", L" selected 2 ", L" selected 0 ", L" selected 1 "};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NE(std::wstring::npos, lists[i].find(selected[i])) << Utf8(lists[i]);

    const DriverLine* reports = run.Find(L"reports");
    ASSERT_NE(nullptr, reports);
    EXPECT_EQ(L"reports 5 20 50 80 100 finished", reports->text);
    EXPECT_NE(nullptr, run.Find(L"no box")) << "the finish button asked a question";
    EXPECT_NE(nullptr, run.Find(L"exit 0"));

    std::vector<std::wstring> after = LocalPrinters();
    EXPECT_EQ(-1, IndexOf(after, chosen));
    for (const std::wstring& name : listed) {
        if (name != chosen) {
            EXPECT_GE(IndexOf(after, name), 0) << Utf8(name) << " was removed too";
        }
    }
    Sleep(2000);  // an exit script, had one been started, would have deleted the uninstaller by now
    EXPECT_TRUE(FileExists(InstalledUninstaller()));
    EXPECT_TRUE(FolderExists(SuiteSystemFolder()));
    RemoveDemoSuite();
}
