// SkinButton on real button windows: its type read from the style, its check state and
// radio groups, and what the mouse and the keyboard do to it.
#include "ui/skin_button.h"

#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// SkinButton arguments are passed where an HWND is expected, so the state is read through the
// BM_GETCHECK message the button window handles, not from m_checked.
LRESULT Check(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0); }
void SetCheck(HWND button, WPARAM check) { SendMessageW(button, BM_SETCHECK, check, 0); }
// Only the BST_PUSHED bit counts; the check and focus bits of BM_GETSTATE are masked off.
bool Pushed(HWND button) { return (SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0; }

// Only the two automatic types become check box or radio; every other non-owner-drawn type is
// treated as a push button. After subclassing, the type bits must read BS_OWNERDRAW while the
// window bits the control was made with stay set.
TEST(SkinButtonAttachment, TypeComesFromTheStyleAndTheButtonBecomesOwnerDrawn)
{
    struct Case {
        const char* name;
        DWORD type;
        int checkType;
    } cases[] = {
        {"push button", BS_PUSHBUTTON, SkinButton::kPushButton},
        {"default push button", BS_DEFPUSHBUTTON, SkinButton::kPushButton},
        {"check box", BS_CHECKBOX, SkinButton::kPushButton},
        {"automatic check box", BS_AUTOCHECKBOX, SkinButton::kCheckBox},
        {"radio button", BS_RADIOBUTTON, SkinButton::kPushButton},
        {"three-state", BS_3STATE, SkinButton::kPushButton},
        {"automatic three-state", BS_AUTO3STATE, SkinButton::kPushButton},
        {"automatic radio button", BS_AUTORADIOBUTTON, SkinButton::kRadioButton},
        // Both low bits set: read as a check box, as the rule on the style bits says.
        {"owner-drawn", BS_OWNERDRAW, SkinButton::kCheckBox},
    };
    PlainWindow parent(WS_POPUP, 200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes a new child with id 1 at the same place; earlier children stay under the
        // parent until it is destroyed.
        HWND hwnd = MakeChild(parent.hwnd(), L"BUTTON", L"x", c.type | WS_TABSTOP | WS_VISIBLE, 1, 0, 0, 50, 20);
        ASSERT_NE(nullptr, hwnd);
        SkinButton button;
        ASSERT_TRUE(button.SubclassWindow(hwnd));
        EXPECT_EQ(c.checkType, button.m_checkType);
        DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
        EXPECT_EQ(static_cast<DWORD>(BS_OWNERDRAW), style & BS_TYPEMASK);
        EXPECT_EQ(static_cast<DWORD>(WS_TABSTOP | WS_VISIBLE | WS_CHILD), style & (WS_TABSTOP | WS_VISIBLE | WS_CHILD));
    }
}

// The first half checks a fresh button's defaults; the second sets non-default values first, so
// LoadSkin's reset of them can be seen.
TEST(SkinButtonAttachment, StartsWithTheDocumentedDefaultsAndLoadSkinTakesTheWizardPictures)
{
    SkinButton button;
    EXPECT_EQ(SkinButton::kPlaceStretch, button.m_placement);
    EXPECT_EQ(0, button.m_borderWidth);
    EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), button.m_textColour);
    EXPECT_EQ(nullptr, button.m_tooltip);
    EXPECT_FALSE(button.m_checked || button.m_hovering || button.m_pressTracking || button.m_pressed || button.m_border);

    // The executable's own pictures (linked into this test) are the current resource module.
    button.m_border = true;
    button.m_borderWidth = 4;
    button.m_placement = SkinButton::kPlaceTile;
    // Mask and focus get 2x2 black pictures so that LoadSkin clearing them shows as null handles.
    button.m_maskBitmap.Attach(MakePicture(2, 2, [](int, int) { return RGB(0, 0, 0); }));
    button.m_focusBitmap.Attach(MakePicture(2, 2, [](int, int) { return RGB(0, 0, 0); }));
    // Only that each of the four pictures holds a bitmap with a positive width is checked, not
    // which id went into which picture.
    button.LoadSkin(1, 2, 3, 4);
    for (CBitmap* picture : {&button.m_normalBitmap, &button.m_pressedBitmap, &button.m_hoverBitmap,
                             &button.m_disabledBitmap}) {
        BITMAP info = {};
        EXPECT_NE(0, picture->GetBitmap(&info));
        EXPECT_GT(info.bmWidth, 0);
    }
    EXPECT_EQ(nullptr, button.m_maskBitmap.m_hObject);
    EXPECT_EQ(nullptr, button.m_focusBitmap.m_hObject);
    EXPECT_FALSE(button.m_border);
    EXPECT_EQ(0, button.m_borderWidth);
    EXPECT_EQ(SkinButton::kPlaceStretch, button.m_placement);
}

// Two radio groups and a push button: r1 r2 (plain radio) r3 | o1 | p1.
class SkinRadioGroup : public ::testing::Test {
protected:
    // r1 starts a group (WS_GROUP) that r2, plain and r3 join; o1 starts the second group and p1 a
    // third. The plain radio is not subclassed, so the group walk must pass over a control that is
    // not a SkinButton. Ids run 101 to 106, stacked 20 pixels apart.
    void SetUp() override
    {
        parent_ = std::make_unique<PlainWindow>(WS_POPUP, 300, 200);
        HWND p = parent_->hwnd();
        const DWORD radio = BS_AUTORADIOBUTTON | WS_VISIBLE;
        ASSERT_TRUE(r1_.SubclassWindow(MakeChild(p, L"BUTTON", L"r1", radio | WS_GROUP | WS_TABSTOP, 101, 0, 0, 60, 20)));
        ASSERT_TRUE(r2_.SubclassWindow(MakeChild(p, L"BUTTON", L"r2", radio, 102, 0, 20, 60, 20)));
        plain_ = MakeChild(p, L"BUTTON", L"plain", radio, 103, 0, 40, 60, 20);
        ASSERT_TRUE(r3_.SubclassWindow(MakeChild(p, L"BUTTON", L"r3", radio, 104, 0, 60, 60, 20)));
        ASSERT_TRUE(o1_.SubclassWindow(MakeChild(p, L"BUTTON", L"o1", radio | WS_GROUP, 105, 0, 80, 60, 20)));
        ASSERT_TRUE(p1_.SubclassWindow(MakeChild(p, L"BUTTON", L"p1", BS_PUSHBUTTON | WS_VISIBLE | WS_GROUP, 106, 0, 100, 60, 20)));
    }

    // Order r1, r2, r3, o1; the plain radio is left out.
    std::vector<LRESULT> Checks() { return {Check(r1_), Check(r2_), Check(r3_), Check(o1_)}; }

    std::unique_ptr<PlainWindow> parent_;
    SkinButton r1_, r2_, r3_, o1_, p1_;
    HWND plain_ = nullptr;
};

// o1 is checked first to show that checking in r1's group leaves the other group alone. For chosen
// = 1 the expected vector is {0, BST_CHECKED, 0, BST_CHECKED}. The final IsWindow confirms that
// the walk left the plain radio in place.
TEST_F(SkinRadioGroup, CheckingOneRadioClearsTheRestOfItsGroupOnly)
{
    SetCheck(o1_, BST_CHECKED);
    SkinButton* members[] = {&r1_, &r2_, &r3_};
    for (int chosen = 0; chosen < 3; ++chosen) {
        SCOPED_TRACE(chosen);
        for (SkinButton* member : members)
            member->m_checked = true;  // even an inconsistent group ends with one checked
        SetCheck(*members[chosen], BST_CHECKED);
        std::vector<LRESULT> expected = {0, 0, 0, BST_CHECKED};
        expected[chosen] = BST_CHECKED;
        EXPECT_EQ(expected, Checks());
    }
    EXPECT_TRUE(IsWindow(plain_));
}

// r1 and r3 are preset as checked, so the expected {0, BST_CHECKED, 0, 0} shows that the walk from
// the disabled r2 still clears both while r2 keeps its own check.
TEST_F(SkinRadioGroup, CheckingADisabledRadioEndsTheGroupWalk)
{
    // The walk skips disabled controls, so it never comes back to this one.
    EnableWindow(r2_, FALSE);
    r1_.m_checked = true;
    r3_.m_checked = true;
    SetCheck(r2_, BST_CHECKED);
    EXPECT_EQ((std::vector<LRESULT>{0, BST_CHECKED, 0, 0}), Checks());
}

// Three rules in turn: BST_UNCHECKED clears a radio, a push button ignores BM_SETCHECK even in its
// member, and an automatic check box keeps the check it is given.
TEST_F(SkinRadioGroup, UncheckingAndOtherButtonTypesStoreTheirOwnFlag)
{
    SetCheck(r1_, BST_CHECKED);
    SetCheck(r1_, BST_UNCHECKED);
    EXPECT_EQ(0, Check(r1_));

    SetCheck(p1_, BST_CHECKED);
    EXPECT_EQ(0, Check(p1_)) << "a push button never holds a check";
    EXPECT_FALSE(p1_.m_checked);

    // Its own WS_GROUP puts the box in a new group after p1, at x = 100, clear of the others.
    HWND box = MakeChild(parent_->hwnd(), L"BUTTON", L"box", BS_AUTOCHECKBOX | WS_VISIBLE | WS_GROUP, 107, 100, 0, 60, 20);
    SkinButton checkBox;
    ASSERT_TRUE(checkBox.SubclassWindow(box));
    SetCheck(checkBox, BST_CHECKED);
    EXPECT_EQ(BST_CHECKED, Check(checkBox));
}

// ---- mouse and keyboard, messages sent to the window -----------------------------------
class SkinButtonInput : public ::testing::Test {
protected:
    // Each test gets a fresh hidden 300x200 parent, so buttons from one test never share a group
    // with another's.
    void SetUp() override { parent_ = std::make_unique<PlainWindow>(WS_POPUP, 300, 200); }

    // Every button is 100x30 at (10, 10) with id 200, so its client area is x 0..99 and y 0..29. A
    // null return lets callers stop with ASSERT_NE when subclassing fails.
    HWND Make(SkinButton& button, DWORD type)
    {
        HWND hwnd = MakeChild(parent_->hwnd(), L"BUTTON", L"b", type | WS_VISIBLE | WS_TABSTOP, 200, 10, 10, 100, 30);
        return button.SubclassWindow(hwnd) ? hwnd : nullptr;
    }

    std::unique_ptr<PlainWindow> parent_;
};

// The press is always inside at (50, 15); only the release point varies. A release inside toggles
// a check box and always leaves a radio checked. A release outside changes nothing. A push button
// never holds a check. In every case the press ends: tracking is cleared and the capture is given
// up.
TEST_F(SkinButtonInput, ReleaseOverTheButtonTogglesACheckBoxAndSetsARadio)
{
    struct Case {
        const char* name;
        DWORD type;
        bool inside;
        bool checkedBefore;
        LRESULT checkedAfter;
    } cases[] = {
        {"check box, inside, unchecked", BS_AUTOCHECKBOX, true, false, BST_CHECKED},
        {"check box, inside, checked", BS_AUTOCHECKBOX, true, true, BST_UNCHECKED},
        {"check box, outside", BS_AUTOCHECKBOX, false, false, BST_UNCHECKED},
        {"radio, inside, unchecked", BS_AUTORADIOBUTTON, true, false, BST_CHECKED},
        {"radio, inside, checked", BS_AUTORADIOBUTTON, true, true, BST_CHECKED},
        {"radio, outside", BS_AUTORADIOBUTTON, false, false, BST_UNCHECKED},
        {"push button, inside", BS_PUSHBUTTON, true, false, BST_UNCHECKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkinButton button;
        HWND hwnd = Make(button, c.type);
        ASSERT_NE(nullptr, hwnd);
        button.m_checked = c.checkedBefore;
        // x = 150 lies past the 100-pixel client width, so this release counts as outside.
        LPARAM at = c.inside ? MAKELPARAM(50, 15) : MAKELPARAM(150, 15);
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 15));
        SendMessageW(hwnd, WM_LBUTTONUP, 0, at);
        EXPECT_EQ(c.checkedAfter, Check(hwnd));
        EXPECT_FALSE(button.m_pressTracking);
        EXPECT_NE(hwnd, GetCapture());
    }
}

// 0xC0000001 is a key-up lParam: repeat count 1, with the previous-state and transition bits set.
// No press comes first, so space alone must apply the same rule as an inside release, while 'A'
// must change nothing.
TEST_F(SkinButtonInput, SpaceKeyAppliesTheReleaseRule)
{
    struct Case {
        const char* name;
        DWORD type;
        bool checkedBefore;
        LRESULT checkedAfter;
    } cases[] = {
        {"check box, unchecked", BS_AUTOCHECKBOX, false, BST_CHECKED},
        {"check box, checked", BS_AUTOCHECKBOX, true, BST_UNCHECKED},
        {"radio", BS_AUTORADIOBUTTON, false, BST_CHECKED},
        {"push button", BS_PUSHBUTTON, false, BST_UNCHECKED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkinButton button;
        HWND hwnd = Make(button, c.type);
        ASSERT_NE(nullptr, hwnd);
        button.m_checked = c.checkedBefore;
        SendMessageW(hwnd, WM_KEYUP, 'A', 0xC0000001);
        EXPECT_EQ(c.checkedBefore ? BST_CHECKED : BST_UNCHECKED, Check(hwnd)) << "other keys do nothing";
        SendMessageW(hwnd, WM_KEYUP, VK_SPACE, 0xC0000001);
        EXPECT_EQ(c.checkedAfter, Check(hwnd));
    }
}

// ReleaseCapture makes the window lose the capture, and that alone must end the press. The second
// press is ended by moving the focus to another button, which must also release the capture.
TEST_F(SkinButtonInput, APressEndsWhenTheCaptureOrTheFocusIsLost)
{
    SkinButton button;
    HWND hwnd = Make(button, BS_PUSHBUTTON);
    ASSERT_NE(nullptr, hwnd);
    HWND other = MakeChild(parent_->hwnd(), L"BUTTON", L"other", BS_PUSHBUTTON | WS_VISIBLE, 201, 10, 60, 100, 30);

    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(button.m_pressTracking);
    EXPECT_EQ(hwnd, GetCapture());
    ReleaseCapture();
    EXPECT_FALSE(button.m_pressTracking);

    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ASSERT_TRUE(button.m_pressTracking);
    SetFocus(other);
    EXPECT_FALSE(button.m_pressTracking);
    EXPECT_NE(hwnd, GetCapture());
}

// A window that keeps what the button relays to its "tooltip".
std::vector<MSG> g_relayed;

LRESULT CALLBACK RecordRelays(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == TTM_RELAYEVENT && lParam)
        g_relayed.push_back(*reinterpret_cast<const MSG*>(lParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(SkinButtonInput, MouseMessagesAreRelayedToTheTooltip)
{
    WNDCLASSW recorderClass = {};
    recorderClass.lpfnWndProc = RecordRelays;
    recorderClass.hInstance = GetModuleHandleW(nullptr);
    recorderClass.lpszClassName = L"UiTestsRelayRecorder";
    // The result is not checked; registering the same class again in the process fails, but the
    // earlier registration remains usable.
    RegisterClassW(&recorderClass);
    HWND recorder = CreateWindowExW(0, recorderClass.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, recorder);
    SkinButton button;
    HWND hwnd = Make(button, BS_PUSHBUTTON);
    ASSERT_NE(nullptr, hwnd);

    g_relayed.clear();
    // Sent before SetTooltip, so it must not be recorded; the point (7, 8) would show up in the
    // relays if it were.
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(7, 8));  // no tooltip yet
    button.SetTooltip(recorder);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(1, 2));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
    SendMessageW(hwnd, WM_KEYUP, VK_SPACE, 0xC0000001);
    SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));

    // Three relays means the move before the tooltip and the space key-up are both left out. Each
    // relay must carry the button's own handle and the message's original point.
    ASSERT_EQ(3u, g_relayed.size());
    const UINT messages[] = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP};
    const LPARAM points[] = {MAKELPARAM(1, 2), MAKELPARAM(3, 4), MAKELPARAM(5, 6)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hwnd, g_relayed[i].hwnd);
        EXPECT_EQ(messages[i], g_relayed[i].message);
        EXPECT_EQ(points[i], g_relayed[i].lParam);
    }
    DestroyWindow(recorder);
}

// ---- the real pointer over a window on the screen --------------------------------------
class SkinButtonOnScreen : public ::testing::Test {
protected:
    // The top window is visible here because hovering and leave notices depend on the real
    // pointer. UpdateWindow paints it before the first test step.
    void SetUp() override
    {
        top_ = std::make_unique<PlainWindow>(WS_POPUP | WS_VISIBLE, 300, 120);
        ASSERT_NE(nullptr, top_->hwnd());
        hwnd_ = MakeChild(top_->hwnd(), L"BUTTON", L"b", BS_PUSHBUTTON | WS_VISIBLE, 300, 20, 20, 120, 40);
        ASSERT_TRUE(button_.SubclassWindow(hwnd_));
        UpdateWindow(top_->hwnd());
        PumpMessages(100);
    }

    // Moves the real pointer to the same screen point PointAway uses, so the next test does not
    // begin with the pointer resting on its button.
    void TearDown() override { SetCursorPos(1200, 780); }

    // Puts the real pointer at a point of the button's client area.
    void PointAt(int x, int y)
    {
        POINT screen = {x, y};
        // Converting to screen coordinates lets the real pointer match the client point passed in
        // the matching WM_MOUSEMOVE.
        ClientToScreen(hwnd_, &screen);
        SetCursorPos(screen.x, screen.y);
    }
    void PointAway() { SetCursorPos(1200, 780); }

    std::unique_ptr<PlainWindow> top_;
    SkinButton button_;
    HWND hwnd_ = nullptr;
};

// The mouse moves are sent as messages, but the pointer is also moved for real, because the leave
// notice comes only when the actual pointer is away. PumpUntil must see hovering end within its
// wait.
TEST_F(SkinButtonOnScreen, HoveringStartsOnAMoveAndEndsWhenThePointerLeaves)
{
    PointAt(30, 20);
    SendMessageW(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
    EXPECT_TRUE(button_.m_hovering);
    PumpMessages(300);
    EXPECT_TRUE(button_.m_hovering) << "the pointer is still over the button";

    PointAway();
    EXPECT_TRUE(PumpUntil([&] { return !button_.m_hovering; }, 3000)) << "no WM_MOUSELEAVE";

    // A press ends hovering and its leave-tracking.
    PointAt(30, 20);
    SendMessageW(hwnd_, WM_MOUSEMOVE, 0, MAKELPARAM(30, 20));
    ASSERT_TRUE(button_.m_hovering);
    // A press clears hovering and starts press tracking. The release sent afterwards ends the
    // press, so the test does not leave the capture set.
    SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
    EXPECT_FALSE(button_.m_hovering);
    EXPECT_TRUE(button_.m_pressTracking);
    SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
}

// While the button holds the capture, moves carrying MK_LBUTTON switch the pushed state: x = 200
// is outside the 120-pixel-wide client area, and (30, 20) is back inside. The real pointer follows
// each message so both positions agree.
TEST_F(SkinButtonOnScreen, DuringAPressThePushedStateFollowsThePointer)
{
    PointAt(30, 20);
    SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 20));
    ASSERT_EQ(hwnd_, GetCapture());
    EXPECT_TRUE(Pushed(hwnd_));

    PointAway();
    SendMessageW(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 20));
    EXPECT_FALSE(Pushed(hwnd_));
    EXPECT_FALSE(button_.m_hovering) << "a press does not arm hovering";

    PointAt(30, 20);
    SendMessageW(hwnd_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 20));
    EXPECT_TRUE(Pushed(hwnd_));

    SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(30, 20));
    EXPECT_FALSE(button_.m_pressTracking);
    EXPECT_FALSE(Pushed(hwnd_));
}

}  // namespace
