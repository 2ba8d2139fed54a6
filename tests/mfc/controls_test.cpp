// CListCtrl and CProgressCtrl on the real common controls of a test dialog.
#include "probe_dialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Registers the list-view and progress classes (ICC_WIN95_CLASSES) once for the whole suite,
// before any test creates a dialog that holds such controls.
class ControlsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
    }

    // Runs check inside the dialog's initialisation; the dialog ends right after it.
    static void WithDialog(const std::function<void(ProbeDialog&)>& check)
    {
        // The check runs while the dialog initialises, and EndDialog(IDOK) follows it, so DoModal
        // returns IDOK and never waits for input. An ASSERT that fails inside check only returns
        // from check, so EndDialog still runs and the dialog still closes.
        ProbeDialog dialog;
        dialog.onInit = [&](ProbeDialog& d) {
            check(d);
            d.EndDialog(IDOK);
        };
        ASSERT_EQ(IDOK, dialog.DoModal());
    }
};

TEST_F(ControlsTest, ListBecomesReportViewAndKeepsColumnsItemsAndSelection)
{
    WithDialog([](ProbeDialog& d) {
        CListCtrl& list = d.list;
        // The first call changes the view type to report and returns TRUE. The second finds the
        // type already set and returns FALSE.
        EXPECT_TRUE(list.ModifyStyle(LVS_TYPEMASK, LVS_REPORT));
        EXPECT_FALSE(list.ModifyStyle(LVS_TYPEMASK, LVS_REPORT));  // nothing left to change
        EXPECT_EQ(static_cast<DWORD>(LVS_REPORT), list.GetStyle() & LVS_TYPEMASK);
        EXPECT_EQ(0, list.InsertColumn(0, L"Printer", LVCFMT_LEFT, 210));
        EXPECT_EQ(1, list.InsertColumn(1, L"Port", LVCFMT_LEFT, 140));

        // Each insert at position 0: the list shows them in reverse order.
        const wchar_t* printers[] = {L"A", L"B", L"C"};
        const wchar_t* ports[] = {L"USB001", L"USB002", L"USB003"};
        for (int i = 0; i < 3; ++i) {
            // Every insert lands at row 0 and returns 0, pushing earlier rows down. After the loop
            // the rows are C/USB003, B/USB002, A/USB001, which is why row 2's port is USB001.
            ASSERT_EQ(0, list.InsertItem(0, printers[i]));
            EXPECT_TRUE(list.SetItemText(0, 1, ports[i]));
        }
        EXPECT_EQ(3, list.GetItemCount());
        EXPECT_EQ(CString(L"C"), list.GetItemText(0, 0).GetString());
        EXPECT_EQ(CString(L"USB001"), list.GetItemText(2, 1).GetString());

        std::wstring longName(600, L'x');  // longer than the first buffer GetItemText tries
        list.SetItemText(1, 0, longName.c_str());
        // The returning form keeps all 600 characters, so it has to go past its first buffer.
        EXPECT_EQ(600, list.GetItemText(1, 0).GetLength());
        wchar_t cut[8];
        // The buffer form copies at most 7 characters plus the terminator into the 8-slot array.
        list.GetItemText(1, 0, cut, 8);
        EXPECT_STREQ(L"xxxxxxx", cut);

        EXPECT_EQ(0u, list.GetSelectedCount());
        EXPECT_EQ(-1, list.GetNextItem(-1, LVNI_SELECTED));
        EXPECT_EQ(nullptr, list.GetFirstSelectedItemPosition());
        // Selects row 2 (A), the only selected row for the checks that follow.
        list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_EQ(1u, list.GetSelectedCount());
        EXPECT_EQ(2, list.GetNextItem(-1, LVNI_SELECTED));
        POSITION position = list.GetFirstSelectedItemPosition();
        ASSERT_NE(nullptr, position);
        // Returns the selected index, 2, and moves position on. There is no further selection, so
        // position becomes null.
        EXPECT_EQ(2, list.GetNextSelectedItem(position));
        EXPECT_EQ(nullptr, position);
        EXPECT_TRUE(list.DeleteAllItems());
        EXPECT_EQ(0, list.GetItemCount());
    });
}

TEST_F(ControlsTest, ProgressBarTakesRangeStepAndPosition)
{
    WithDialog([](ProbeDialog& d) {
        CProgressCtrl& bar = d.progress;
        bar.SetRange(0, 100);
        int lower = -1, upper = -1;
        bar.GetRange(lower, upper);
        EXPECT_EQ(0, lower);
        EXPECT_EQ(100, upper);
        // SetStep returns the step it replaces.
        EXPECT_EQ(10, bar.SetStep(1));  // the control's initial step
        // SetPos and StepIt both return the position before the change, here 0, then 50. StepIt
        // then adds the step of 1 set above, giving 51.
        EXPECT_EQ(0, bar.SetPos(50));
        EXPECT_EQ(50, bar.GetPos());
        EXPECT_EQ(50, bar.StepIt());
        EXPECT_EQ(51, bar.GetPos());
        bar.SetPos(150);  // the range bounds what the bar keeps
        EXPECT_EQ(100, bar.GetPos());
    });
}

TEST_F(ControlsTest, SystemMenuCloseItemIsGreyedAndEnabledAgain)
{
    WithDialog([](ProbeDialog& d) {
        CMenu* menu = d.GetSystemMenu(FALSE);
        ASSERT_NE(nullptr, menu);
        // EnableMenuItem returns the item's previous state: enabled before the first call, greyed
        // before the second, and -1 when no item has that command.
        EXPECT_EQ(static_cast<UINT>(MF_ENABLED), menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_GRAYED));
        EXPECT_TRUE(d.GetSystemMenu(FALSE)->GetMenuState(SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
        EXPECT_EQ(static_cast<UINT>(MF_GRAYED), menu->EnableMenuItem(SC_CLOSE, MF_BYCOMMAND | MF_ENABLED));
        EXPECT_EQ(static_cast<UINT>(-1), menu->EnableMenuItem(0xFFF0, MF_BYCOMMAND | MF_GRAYED));  // no such item
    });
}

}  // namespace
