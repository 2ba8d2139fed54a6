// TransparentLabel through the parent's real WM_CTLCOLORSTATIC, and the two key filters on a
// real button.
#include "ui/key_filter.h"
#include "ui/transparent_label.h"

#include "ui_test_support.h"

#include <gtest/gtest.h>

namespace {

// Each case subclasses a new STATIC and sends WM_CTLCOLORSTATIC to the parent, so the label's
// answer comes back through the parent's own message handling rather than a direct call.
TEST(TransparentLabel, AnswersTheParentsColourRequest)
{
    struct Case {
        const char* name;
        COLORREF text;
        COLORREF background;
        bool transparent;
    } cases[] = {
        {"transparent", RGB(0, 0, 0), TransparentLabel::kTransparentBackground, true},
        {"coloured", RGB(10, 20, 30), RGB(200, 210, 220), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutedParent parent(WS_POPUP, 200, 100);
        HWND hwnd = MakeChild(parent.m_hWnd, L"STATIC", L"label", SS_LEFT | WS_VISIBLE, 1046, 0, 0, 100, 20);
        TransparentLabel label(c.text, c.background);
        ASSERT_TRUE(label.SubclassWindow(hwnd));
        Canvas canvas(4, 4);
        // These values differ from every case's colours, so afterwards a DC the label left alone
        // can be told apart from one it changed.
        SetBkMode(canvas.dc(), OPAQUE);
        SetBkColor(canvas.dc(), RGB(1, 1, 1));
        SetTextColor(canvas.dc(), RGB(2, 2, 2));

        LRESULT brush = SendMessageW(parent.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.dc()),
                                     reinterpret_cast<LPARAM>(hwnd));
        // Transparent case: the hollow stock brush comes back and only the mode changes. The
        // colours stay at the values set above, even though c.text is RGB(0, 0, 0).
        if (c.transparent) {
            EXPECT_EQ(reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH)), brush);
            EXPECT_EQ(TRANSPARENT, GetBkMode(canvas.dc()));
            EXPECT_EQ(RGB(1, 1, 1), GetBkColor(canvas.dc()));
            EXPECT_EQ(RGB(2, 2, 2), GetTextColor(canvas.dc()));
        } else {
            // Coloured case: the answer is zero, the mode stays OPAQUE and the DC takes both of
            // the label's colours.
            EXPECT_EQ(0, brush) << "the dialog's own background applies";
            EXPECT_EQ(OPAQUE, GetBkMode(canvas.dc()));
            EXPECT_EQ(c.background, GetBkColor(canvas.dc()));
            EXPECT_EQ(c.text, GetTextColor(canvas.dc()));
        }
        // In neither case is a brush left in the label's m_brush.
        EXPECT_EQ(nullptr, label.m_brush.m_hObject);
        label.DestroyWindow();
    }
}

// Each MSG is walked from the parent through CWnd::WalkPreTranslateTree. The table shows that a
// key-down is taken only for VK_RETURN, every WM_KEYUP is taken, and WM_CHAR and the system-key
// messages are not.
TEST(KeyFilter, PreFilterTakesEnterKeyDownsAndEveryKeyUp)
{
    struct Case {
        UINT message;
        WPARAM key;
        BOOL handled;
    } cases[] = {
        {WM_KEYDOWN, VK_RETURN, TRUE},  {WM_KEYDOWN, VK_SPACE, FALSE},  {WM_KEYDOWN, VK_ESCAPE, FALSE},
        {WM_KEYUP, VK_RETURN, TRUE},    {WM_KEYUP, 'A', TRUE},          {WM_KEYUP, VK_SPACE, TRUE},
        {WM_CHAR, VK_RETURN, FALSE},    {WM_SYSKEYDOWN, VK_RETURN, FALSE}, {WM_SYSKEYUP, VK_RETURN, FALSE},
    };
    PlainWindow parent(WS_POPUP, 200, 100);
    KeyFilter filter;
    ASSERT_TRUE(filter.SubclassWindow(MakeChild(parent.hwnd(), L"BUTTON", L"b", BS_PUSHBUTTON | WS_VISIBLE, 1, 0, 0, 80, 20)));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "message " << c.message << " key " << c.key);
        // Only the message and the key vary. The target is always the filtered button, lParam is 1
        // and the time and point are zero.
        MSG msg = {filter.m_hWnd, c.message, c.key, 1, 0, {0, 0}};
        EXPECT_EQ(c.handled, CWnd::WalkPreTranslateTree(parent.hwnd(), &msg));
    }
}

TEST(KeyFilter, WindowProcedureSwallowsKeysAndDoubleClicksOnly)
{
    PlainWindow parent(WS_POPUP, 200, 100);
    // Clears the pushed state, sends one message, reads BST_PUSHED, then releases any mouse
    // capture the button took, so each probe starts from the same state.
    auto pushedBy = [&](HWND button, UINT message, WPARAM wParam) {
        SendMessageW(button, BM_SETSTATE, FALSE, 0);
        SendMessageW(button, message, wParam, 0);
        bool pushed = (SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
        if (GetCapture() == button)
            ReleaseCapture();
        return pushed;
    };
    HWND plain = MakeChild(parent.hwnd(), L"BUTTON", L"plain", BS_PUSHBUTTON | WS_VISIBLE, 1, 0, 0, 80, 20);
    HWND filtered = MakeChild(parent.hwnd(), L"BUTTON", L"filtered", BS_PUSHBUTTON | WS_VISIBLE, 2, 0, 30, 80, 20);
    KeyFilter filter;
    ASSERT_TRUE(filter.SubclassWindow(filtered));

    // The plain button shows what the swallowed messages would have done.
    EXPECT_TRUE(pushedBy(plain, WM_KEYDOWN, VK_SPACE));
    EXPECT_TRUE(pushedBy(plain, WM_LBUTTONDBLCLK, MK_LBUTTON));
    // With the filter in place, the same key-down and double-click leave the button unpushed.
    EXPECT_FALSE(pushedBy(filtered, WM_KEYDOWN, VK_SPACE));
    EXPECT_FALSE(pushedBy(filtered, WM_LBUTTONDBLCLK, MK_LBUTTON));
    // A key-up sent straight to the window procedure returns zero.
    EXPECT_EQ(0, SendMessageW(filtered, WM_KEYUP, VK_SPACE, 0xC0000001));

    // A single click still pushes the button and WM_SETTEXT still renames it, so messages other
    // than keys and double-clicks pass through.
    EXPECT_TRUE(pushedBy(filtered, WM_LBUTTONDOWN, MK_LBUTTON)) << "other messages reach the button";
    SendMessageW(filtered, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"renamed"));
    wchar_t text[32] = {};
    GetWindowTextW(filtered, text, 32);
    EXPECT_STREQ(L"renamed", text);
}

}  // namespace
