// CWnd's handle maps, subclassing and run-time class information, on plain windows.
#include "probe_dialog.h"

#include <gtest/gtest.h>

namespace {

// Makes a popup static control outside any CWnd, so at first no permanent wrapper exists for it.
HWND MakeStatic()
{
    return CreateWindowExW(0, L"STATIC", L"plain", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// Counts WM_SETTEXT reaching its message map and records PostNcDestroy. Tests use these to tell
// whether messages and destruction passed through the object.
class CountingWnd : public CWnd {
public:
    int texts = 0;
    bool destroyedAfter = false;

protected:
    afx_msg LRESULT OnSetText(WPARAM, LPARAM)
    {
        ++texts;
        return Default();  // the static control still stores the text
    }
    void PostNcDestroy() override { destroyedAfter = true; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingWnd, CWnd)
    ON_MESSAGE(WM_SETTEXT, &CountingWnd::OnSetText)
END_MESSAGE_MAP()

TEST(WindowTest, TemporaryWrappersComeAndGoWithoutTouchingTheWindow)
{
    HWND window = MakeStatic();
    ASSERT_NE(nullptr, window);
    // With no object owning the window, the permanent map is empty. FromHandle then makes a
    // temporary wrapper and hands back the same one on later calls until AfxDeleteTempMaps.
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(window));
    CWnd* temporary = CWnd::FromHandle(window);
    ASSERT_NE(nullptr, temporary);
    EXPECT_EQ(window, temporary->m_hWnd);
    EXPECT_EQ(temporary, CWnd::FromHandle(window));
    EXPECT_EQ(nullptr, CWnd::FromHandle(nullptr));
    AfxDeleteTempMaps();
    EXPECT_TRUE(IsWindow(window));  // freeing the wrapper leaves the window alone
    DestroyWindow(window);
}

TEST(WindowTest, SubclassedWindowRoutesThroughTheMapUntilUnsubclassed)
{
    HWND window = MakeStatic();
    ASSERT_NE(nullptr, window);
    LONG_PTR original = GetWindowLongPtrW(window, GWLP_WNDPROC);
    {
        CountingWnd object;
        ASSERT_TRUE(object.SubclassWindow(window));
        // A window already mapped to an object can be neither subclassed again nor attached to a
        // second object.
        EXPECT_FALSE(object.SubclassWindow(window));  // one object per window
        CWnd other;
        EXPECT_FALSE(other.Attach(window));
        EXPECT_EQ(&object, CWnd::FromHandlePermanent(window));

        // SetWindowText sends WM_SETTEXT through the subclassed procedure, so the handler counts
        // it once and then lets the control store it.
        object.SetWindowText(L"routed");
        EXPECT_EQ(1, object.texts);
        CString text;
        object.GetWindowText(text);
        EXPECT_EQ(CString(L"routed"), text.GetString());

        EXPECT_EQ(window, object.UnsubclassWindow());
        EXPECT_EQ(original, GetWindowLongPtrW(window, GWLP_WNDPROC));
        // This message is sent after unsubclassing, so it bypasses the object and the count stays
        // at 1.
        SetWindowTextW(window, L"direct");
        EXPECT_EQ(1, object.texts);
        EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(window));
    }
    EXPECT_TRUE(IsWindow(window));  // an unsubclassed window outlives the object
    DestroyWindow(window);
}

TEST(WindowTest, DestroyingTheWindowLetsGoOfTheObjectAndTheObjectDestroysItsWindow)
{
    HWND first = MakeStatic();
    CountingWnd object;
    ASSERT_TRUE(object.SubclassWindow(first));
    // Destroying the window directly still runs PostNcDestroy and clears both m_hWnd and the map
    // entry. The object's destructor later finds no window to destroy.
    DestroyWindow(first);
    EXPECT_TRUE(object.destroyedAfter);
    EXPECT_EQ(nullptr, object.m_hWnd);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(first));

    // The reverse case: a CWnd that goes out of scope while it still holds its window destroys
    // that window.
    HWND second = MakeStatic();
    {
        CountingWnd scoped;
        ASSERT_TRUE(scoped.SubclassWindow(second));
    }
    EXPECT_FALSE(IsWindow(second));
}

// The dynamic macros make GetRuntimeClass return this class's own record, linked to CDialog's
// record as its base.
class CDlg_Probe : public CDialog {
    DECLARE_DYNAMIC(CDlg_Probe)
};
IMPLEMENT_DYNAMIC(CDlg_Probe, CDialog)

TEST(WindowTest, RuntimeClassNamesTheClassAndKnowsItsBases)
{
    CDlg_Probe dialog;
    CWnd* asWindow = &dialog;
    // The call goes through a CWnd pointer, so the virtual GetRuntimeClass answers for the real
    // class.
    EXPECT_STREQ("CDlg_Probe", asWindow->GetRuntimeClass()->m_lpszClassName);
    EXPECT_TRUE(asWindow->IsKindOf(RUNTIME_CLASS(CDlg_Probe)));
    EXPECT_TRUE(asWindow->IsKindOf(RUNTIME_CLASS(CDialog)));
    EXPECT_TRUE(asWindow->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(asWindow->IsKindOf(RUNTIME_CLASS(CButton)));
    CButton button;
    EXPECT_FALSE(button.IsKindOf(RUNTIME_CLASS(CDialog)));
}

}  // namespace
