// A skinned page as the wizard shows it: the host from template 141 with a page from
// template 135 on the display, pictures from the shipped driver library, texts from the
// program's string table, one button hovered by the real pointer and one disabled. The
// window is captured and saved as skinned_page.png next to the test executable.
#include "ui/page_appearance.h"
#include "ui/skin_button.h"
#include "ui/transparent_label.h"

#include "base/bounded_text.h"
#include "app/constants.h"
#include "app/suite_values.h"
#include "platform_state.h"
#include "res/resource_ids.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The host's template names the program's private class: the system dialog class copied.
void RegisterPrivateWindowClass()
{
    // Only the instance handle and name are changed below, so the private class keeps the base
    // class's window procedure and other settings, registered under this module's instance.
    WNDCLASSW windowClass = {};
    ASSERT_TRUE(GetClassInfoW(nullptr, kBaseWindowClass, &windowClass));
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kPrivateWindowClass;
    // A second registration in the same process fails with ERROR_CLASS_ALREADY_EXISTS; that
    // failure is accepted, any other fails the test.
    if (!RegisterClassW(&windowClass)) {
        ASSERT_EQ(static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS), GetLastError());
    }
}

// The page under test: its OnInitDialog loads the skins and background, sets the texts, fills two
// list rows and disables one button; members are public so the test can read their handles and
// hover state.
class SkinnedPage : public CDialog {
public:
    explicit SkinnedPage(const ResourceLibraries& libraries)
        : CDialog(IDD_CONFIRM_PAGE),
          m_caption(RGB(0, 0, 0), TransparentLabel::kTransparentBackground),
          libraries_(libraries)
    {
    }

    // The three buttons give the three looks compared below: this one is hovered by the test,
    // m_removeSelected is disabled in OnInitDialog and m_cancel stays normal.
    SkinButton m_uninstallAll;
    SkinButton m_cancel;
    SkinButton m_removeSelected;
    // Black text on a transparent background; the test samples near its bottom-right corner to see
    // the page picture through it.
    TransparentLabel m_caption;
    CListCtrl m_printers;
    // Loaded in OnInitDialog and painted by OnEraseBkgnd; the test expects its handle to be set
    // once Create returns.
    CBitmap m_background;

protected:
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Control(dx, IDOK, m_uninstallAll);
        DDX_Control(dx, IDCANCEL, m_cancel);
        DDX_Control(dx, IDC_CONFIRM_CAPTION, m_caption);
        DDX_Control(dx, IDC_PRINTER_LIST, m_printers);
        DDX_Control(dx, IDC_REMOVE_SELECTED, m_removeSelected);
    }

    BOOL OnInitDialog() override
    {
        // The base call runs DoDataExchange, which attaches the template's controls to the
        // members; every skin, text and list call below needs those windows in place.
        CDialog::OnInitDialog();
        LoadPageBitmaps(libraries_, [this] {
            // The held bitmap is freed first so LoadBitmap can attach a new handle to the same
            // object.
            m_background.DeleteObject();
            m_background.LoadBitmap(IDB_CONFIRM_BACKGROUND);
            m_uninstallAll.LoadSkin(IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, IDB_BUTTON_HOVER, IDB_BUTTON_DISABLED);
            m_removeSelected.LoadSkin(IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, IDB_BUTTON_HOVER, IDB_BUTTON_DISABLED);
            m_cancel.LoadSkin(IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, IDB_BUTTON_HOVER, IDB_BUTTON_DISABLED);
        });
        const ControlText texts[] = {
            {&m_caption, IDS_CONFIRM_CAPTION},
            {&m_uninstallAll, IDS_UNINSTALL_ALL},
            {&m_removeSelected, IDS_REMOVE_SELECTED},
            {&m_cancel, IDS_CANCEL},
        };
        ApplyControlTexts(texts);
        m_printers.InsertColumn(0, L"Printer", LVCFMT_LEFT, 210);
        m_printers.InsertColumn(1, L"Port", LVCFMT_LEFT, 140);
        // Both rows go in at index 0, so the second pushes the first down and the list shows them
        // in reverse order; row keeps the index each insert returned for its port column.
        int row = m_printers.InsertItem(0, L"Vellix LaserPro 4200");
        m_printers.SetItemText(row, 1, L"USB001");
        row = m_printers.InsertItem(0, L"Vellix InkJet 300");
        m_printers.SetItemText(row, 1, L"USB002");
        m_removeSelected.EnableWindow(FALSE);
        return TRUE;
    }

    // Erasing is where the page picture is drawn; RedrawWindow with RDW_ERASE in the test brings
    // this handler in.
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return PaintPageBackground(dc, this, m_background); }
    DECLARE_MESSAGE_MAP()

private:
    ResourceLibraries libraries_;
};

BEGIN_MESSAGE_MAP(SkinnedPage, CDialog)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

// A pixel of the captured window at the given screen point.
COLORREF ShotPixel(const Canvas& shot, const RECT& window, POINT screen)
{
    // The shot's origin is the window's top-left corner, so a screen point maps by subtracting it:
    // window.left 100 and screen.x 130 give x 30.
    return shot.Pixel(screen.x - window.left, screen.y - window.top);
}

POINT InsideLeftEdge(HWND control)
{
    RECT rect = {};
    GetWindowRect(control, &rect);
    // Four pixels in from the left edge, halfway down, in screen coordinates: a rect with left
    // 200, top 50, bottom 74 gives (204, 62).
    return POINT{rect.left + 4, (rect.top + rect.bottom) / 2};
}

TEST(SkinnedPageScreenshot, NormalHoverAndDisabledButtonsOverThePageBackground)
{
    RegisterPrivateWindowClass();
    wchar_t savedTitle[1024];
    // The title and resource handle are saved here and restored at the end so later tests see them
    // unchanged.
    CopyText(savedTitle, SuiteTitle);
    CopyText(SuiteTitle, L"Vellix Printer Suite");
    HINSTANCE savedResources = AfxGetResourceHandle();
    AfxSetResourceHandle(GetModuleHandleW(nullptr));

    ResourceLibraries libraries = {};
    libraries.driverResourceFlag = 1;
    libraries.driverLibrary = LoadLibraryW((ExecutableFolder() + SHIP_DIR_FROM_TEST + L"\\Kvrsrc64.dll").c_str());
    libraries.languageLibrary = GetModuleHandleW(nullptr);
    ASSERT_NE(nullptr, libraries.driverLibrary);

    {
        // This scope ends the page and host objects before the library is freed and the resource
        // handle restored below.
        CDialog host(IDD_HOST);
        ASSERT_TRUE(host.Create(IDD_HOST, nullptr));
        host.SetWindowText(SuiteTitle);
        SkinnedPage page(libraries);
        ASSERT_TRUE(page.Create(IDD_CONFIRM_PAGE, &host));
        EXPECT_NE(nullptr, page.m_background.m_hObject);
        EXPECT_NE(nullptr, page.m_uninstallAll.m_hoverBitmap.m_hObject);

        host.ShowWindow(SW_SHOW);
        ShowPageInHost(&host, &page);
        PumpMessages(300);

        // Hover through the real path: the pointer over the button, then its mouse move.
        POINT over = InsideLeftEdge(page.m_uninstallAll);
        // Moving 30 pixels further in keeps the pointer well inside the button.
        over.x += 30;
        ASSERT_TRUE(SetCursorPos(over.x, over.y));
        // Up to a second for the real pointer to make the button hover; if it has not, the same
        // mouse move is sent by hand in the button's client coordinates.
        if (!PumpUntil([&] { return page.m_uninstallAll.m_hovering; }, 1000)) {
            POINT client = over;
            ScreenToClient(page.m_uninstallAll, &client);
            SendMessageW(page.m_uninstallAll, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
        }
        ASSERT_TRUE(page.m_uninstallAll.m_hovering);
        EXPECT_FALSE(page.m_cancel.m_hovering);

        // Invalidates and erases the frame and every child and paints them at once, so the hover
        // look is in the window before the capture.
        RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        PumpMessages(300);

        RECT window = {};
        ASSERT_TRUE(GetWindowRect(host, &window));
        // GetWindowDC covers the frame too, so the shot is the size of the window rect and its
        // pixel (0, 0) is the window's top-left corner.
        Canvas shot(window.right - window.left, window.bottom - window.top);
        HDC windowDC = GetWindowDC(host);
        ASSERT_NE(nullptr, windowDC);
        EXPECT_TRUE(BitBlt(shot.dc(), 0, 0, shot.width(), shot.height(), windowDC, 0, 0, SRCCOPY));
        ReleaseDC(host, windowDC);
        std::wstring png = ExecutableFolder() + L"skinned_page.png";
        EXPECT_TRUE(SavePng(png, shot.width(), shot.height(), shot.Bits())) << Narrow(png);

        // The three looks differ from each other and from a plain button face.
        const COLORREF face = GetSysColor(COLOR_3DFACE);
        COLORREF hover = ShotPixel(shot, window, InsideLeftEdge(page.m_uninstallAll));
        COLORREF disabled = ShotPixel(shot, window, InsideLeftEdge(page.m_removeSelected));
        COLORREF normal = ShotPixel(shot, window, InsideLeftEdge(page.m_cancel));
        // A set of three means the three colours all differ.
        EXPECT_EQ(3u, (std::set<COLORREF>{hover, disabled, normal}.size()));
        EXPECT_EQ(0u, (std::set<COLORREF>{hover, disabled, normal}.count(face)));

        // The page's picture shows on the band and through the transparent label.
        RECT client = {};
        GetClientRect(host, &client);
        // Ten pixels in from the client's left edge, halfway down, converted to screen coordinates
        // for ShotPixel.
        POINT band = {10, client.bottom / 2};
        ClientToScreen(host, &band);
        EXPECT_NE(face, ShotPixel(shot, window, band));
        RECT label = {};
        GetWindowRect(page.m_caption, &label);
        EXPECT_NE(face, ShotPixel(shot, window, POINT{label.right - 2, label.bottom - 2}));

        // The page goes before its host.
        page.DestroyWindow();
        host.DestroyWindow();
    }
    // Moves the pointer away from where the hovered button was.
    SetCursorPos(1200, 780);
    FreeLibrary(libraries.driverLibrary);
    AfxSetResourceHandle(savedResources);
    CopyText(SuiteTitle, savedTitle);
}

}  // namespace
