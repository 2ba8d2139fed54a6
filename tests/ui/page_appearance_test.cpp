// The page helpers on real windows and modules: control texts from the string tables linked
// into this test, a page placed in a real host, the resource-module bracket with the shipped
// libraries, and the background painting into a memory canvas.
#include "ui/page_appearance.h"

#include "base/bounded_text.h"
#include "app/constants.h"
#include "app/suite_values.h"
#include "platform_state.h"
#include "ui_test_strings.h"
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads at most 2047 characters plus the terminator into a zeroed buffer, so a failed read gives
// an empty string.
std::wstring TextOf(HWND window)
{
    wchar_t text[2048] = {};
    GetWindowTextW(window, text, 2048);
    return text;
}

// Keeps the suite's title and the current resource module as the test found them.
class PageAppearance : public ::testing::Test {
protected:
    // Saves the suite title and the current resource handle, then points resources at the
    // executable so that test string ids resolve against the tables linked into the test. TearDown
    // puts both back.
    void SetUp() override
    {
        CopyText(savedTitle_, SuiteTitle);
        savedResources_ = AfxGetResourceHandle();
        AfxSetResourceHandle(GetModuleHandleW(nullptr));
        // Every static made by MakeStatic is a child of this window.
        parent_ = std::make_unique<PlainWindow>(WS_POPUP, 300, 200);
    }

    void TearDown() override
    {
        CopyText(SuiteTitle, savedTitle_);
        AfxSetResourceHandle(savedResources_);
    }

    HWND MakeStatic(const wchar_t* text)
    {
        return MakeChild(parent_->hwnd(), L"STATIC", text, SS_LEFT | WS_VISIBLE, 0, 0, 0, 100, 20);
    }

    // Holds SuiteTitle between SetUp and TearDown.
    wchar_t savedTitle_[1024] = {};
    HINSTANCE savedResources_ = nullptr;
    std::unique_ptr<PlainWindow> parent_;
};

TEST_F(PageAppearance, ControlTextsComeFromTheStringTableWithTheTitlePutIn)
{
    CopyText(SuiteTitle, L"Acme Suite");
    CWnd placeholders, plain, real, missing;
    ASSERT_TRUE(placeholders.Attach(MakeStatic(L"before")));
    ASSERT_TRUE(plain.Attach(MakeStatic(L"before")));
    ASSERT_TRUE(real.Attach(MakeStatic(L"before")));
    ASSERT_TRUE(missing.Attach(MakeStatic(L"before")));

    const ControlText table[] = {
        {&placeholders, IDS_TEST_PLACEHOLDERS},
        {&plain, IDS_TEST_PLAIN},
        {&real, 177},  // the program's own "Uninstall All"
        {&missing, IDS_TEST_MISSING},
    };
    // No count is given, and all four windows change from "before", so the whole table is applied.
    ApplyControlTexts(table);

    // Only the placeholder is replaced: the escape sequence stays as written.
    EXPECT_EQ(L"Acme Suite and Acme Suite\\nAcme SuiteX %TITLE", TextOf(placeholders));
    EXPECT_EQ(L"No placeholder here", TextOf(plain));
    EXPECT_EQ(L"Uninstall All", TextOf(real));
    // An id with no string gives kControlTextFallback rather than leaving the old text.
    EXPECT_EQ(kControlTextFallback, TextOf(missing));
}

TEST_F(PageAppearance, ControlTextsHonourTheCountAndAnEmptyTitle)
{
    // With an empty title every %TITLE placeholder disappears, as the expected " and \\nX %TITLE"
    // shows.
    SuiteTitle[0] = L'\0';
    CWnd first, second;
    ASSERT_TRUE(first.Attach(MakeStatic(L"before")));
    ASSERT_TRUE(second.Attach(MakeStatic(L"before")));
    const ControlText table[] = {{&first, IDS_TEST_PLACEHOLDERS}, {&second, IDS_TEST_PLAIN}};
    // A count of 1 applies only the first entry, so the second window keeps "before".
    ApplyControlTexts(table, 1);
    EXPECT_EQ(L" and \\nX %TITLE", TextOf(first));
    EXPECT_EQ(L"before", TextOf(second));
}

// The host's client area starts at 300 x 200, and the pages are the same size, larger and smaller.
// Afterwards the client area matches the page, the host's top-left corner has not moved, and the
// page fills the client area from (0, 0), visible and focused.
TEST_F(PageAppearance, ShowPageInHostSizesTheHostOnlyWhenTheClientAreasDiffer)
{
    struct Case {
        int width;
        int height;
    } cases[] = {{300, 200}, {400, 250}, {200, 150}};
    const DWORD hostStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE;
    const DWORD hostExStyle = WS_EX_DLGMODALFRAME | WS_EX_APPWINDOW;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        PlainWindow hostWindow(hostStyle, 100, 100, hostExStyle);
        RECT frame = {0, 0, 300, 200};
        // Turns the wanted 300 x 200 client area into the outer size for this style, so that
        // SetWindowPos produces exactly that client area.
        ASSERT_TRUE(AdjustWindowRectEx(&frame, hostStyle, FALSE, hostExStyle));
        ASSERT_TRUE(SetWindowPos(hostWindow.hwnd(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                                 SWP_NOMOVE | SWP_NOZORDER));
        RECT before = {};
        GetWindowRect(hostWindow.hwnd(), &before);
        HWND pageWindow = MakeChild(hostWindow.hwnd(), L"STATIC", L"page", SS_LEFT, 0, 30, 30, c.width, c.height);
        CWnd host, page;
        ASSERT_TRUE(host.Attach(hostWindow.hwnd()));
        ASSERT_TRUE(page.Attach(pageWindow));

        ShowPageInHost(&host, &page);

        RECT after = {}, client = {}, placed = {};
        GetWindowRect(hostWindow.hwnd(), &after);
        GetClientRect(hostWindow.hwnd(), &client);
        GetWindowRect(pageWindow, &placed);
        // Converts the page's screen rectangle into host client coordinates (two POINTs) to check
        // that it sits at the origin.
        MapWindowPoints(nullptr, hostWindow.hwnd(), reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(c.width, client.right);
        EXPECT_EQ(c.height, client.bottom);
        EXPECT_EQ(before.left, after.left);
        EXPECT_EQ(before.top, after.top);
        // Only when the page matches the starting client area must the whole host rectangle stay
        // the same.
        if (c.width == 300 && c.height == 200) {
            EXPECT_TRUE(EqualRect(&before, &after)) << "the host keeps its size";
        }
        EXPECT_EQ(0, placed.left);
        EXPECT_EQ(0, placed.top);
        EXPECT_EQ(c.width, placed.right);
        EXPECT_EQ(c.height, placed.bottom);
        EXPECT_TRUE(IsWindowVisible(pageWindow));
        EXPECT_EQ(pageWindow, GetFocus());
        // Takes the handles back out of the CWnd wrappers before they go out of scope.
        page.Detach();
        host.Detach();
    }
}

// The shipped libraries, loaded from where the build puts them, as the program loads them.
class ResourceBracket : public PageAppearance {
protected:
    // Loads both libraries from the ship folder beside the executable. ASSERT_NE stops the test if
    // either load fails, and TearDown frees only the handles that loaded, after restoring the
    // title and resource handle.
    void SetUp() override
    {
        PageAppearance::SetUp();
        std::wstring ship = ExecutableFolder() + SHIP_DIR_FROM_TEST + L"\\";
        language_ = LoadLibraryW((ship + L"UninstallEnglish.dll").c_str());
        driver_ = LoadLibraryW((ship + L"Kvrsrc64.dll").c_str());
        ASSERT_NE(nullptr, language_);
        ASSERT_NE(nullptr, driver_);
    }
    void TearDown() override
    {
        PageAppearance::TearDown();
        if (language_)
            FreeLibrary(language_);
        if (driver_)
            FreeLibrary(driver_);
    }
    HMODULE language_ = nullptr;
    HMODULE driver_ = nullptr;
};

// In every case the callback runs once and bitmap 149 loads. The handle seen during the callback
// is the driver library when the flag is 1 and the executable when it is 0. Afterwards the handle
// is the language library, even when that is null.
TEST_F(ResourceBracket, PicturesLoadFromTheDriverLibraryAndTheLanguageLibraryComesBack)
{
    HMODULE executable = GetModuleHandleW(nullptr);
    struct Case {
        const char* name;
        int flag;
        HMODULE driver;
        HMODULE language;
        HMODULE during;
        bool picture;
    } cases[] = {
        {"driver pictures", 1, driver_, language_, driver_, true},
        {"pictures from the current module", 0, driver_, language_, executable, true},
        {"no language library", 1, driver_, nullptr, driver_, true},
        {"neither library", 0, nullptr, nullptr, executable, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AfxSetResourceHandle(executable);
        // Zero-initialised, so any field the case does not set stays zero or null.
        ResourceLibraries libraries = {};
        libraries.driverResourceFlag = c.flag;
        libraries.driverLibrary = c.driver;
        libraries.languageLibrary = c.language;
        int runs = 0;
        HINSTANCE seen = nullptr;
        CBitmap picture;
        LoadPageBitmaps(libraries, [&] {
            ++runs;
            seen = AfxGetResourceHandle();
            picture.LoadBitmap(149);
        });
        EXPECT_EQ(1, runs);
        EXPECT_EQ(c.during, seen);
        EXPECT_EQ(c.picture, picture.m_hObject != nullptr);
        EXPECT_EQ(c.language, AfxGetResourceHandle());
    }
}

// The bracket leaves a null resource handle, yet id 177 still gives "Uninstall All", so later text
// lookups fall back to the executable.
TEST_F(ResourceBracket, WithoutALanguageLibraryLaterTextsComeFromTheExecutable)
{
    ResourceLibraries libraries = {};
    libraries.driverResourceFlag = 1;
    libraries.driverLibrary = driver_;
    LoadPageBitmaps(libraries, [] {});
    ASSERT_EQ(nullptr, AfxGetResourceHandle());

    CWnd label;
    ASSERT_TRUE(label.Attach(MakeStatic(L"before")));
    const ControlText table[] = {{&label, 177}};
    ApplyControlTexts(table);
    EXPECT_EQ(L"Uninstall All", TextOf(label));
}

// A 2 x 2 picture is stretched over a 40 x 40 page on a 60 x 60 canvas, so each source pixel
// covers a 20 x 20 block. (19, 19) is still a, (20, 20) is already d, and column 40 and row 40
// keep the outside colour.
TEST_F(PageAppearance, BackgroundIsStretchedOverTheWholePage)
{
    const COLORREF a = RGB(250, 0, 0), b = RGB(0, 250, 0), c = RGB(0, 0, 250), d = RGB(250, 250, 0),
                   outside = RGB(9, 9, 9);
    CWnd page;
    ASSERT_TRUE(page.Attach(MakeChild(parent_->hwnd(), L"STATIC", L"", SS_LEFT, 0, 0, 0, 40, 40)));
    CBitmap picture;
    // Top row a then b, bottom row c then d.
    picture.Attach(MakePicture(2, 2, [=](int x, int y) { return y == 0 ? (x == 0 ? a : b) : (x == 0 ? c : d); }));

    Canvas canvas(60, 60, outside);
    SetStretchBltMode(canvas.dc(), COLORONCOLOR);
    CDC target;
    // The CDC only borrows the canvas DC and gives it back with Detach.
    target.Attach(canvas.dc());
    EXPECT_TRUE(PaintPageBackground(&target, &page, picture));
    target.Detach();

    EXPECT_EQ(a, canvas.Pixel(0, 0));
    EXPECT_EQ(a, canvas.Pixel(19, 19));
    EXPECT_EQ(b, canvas.Pixel(39, 0));
    EXPECT_EQ(c, canvas.Pixel(0, 39));
    EXPECT_EQ(d, canvas.Pixel(39, 39));
    EXPECT_EQ(d, canvas.Pixel(20, 20));
    EXPECT_EQ(outside, canvas.Pixel(40, 39));
    EXPECT_EQ(outside, canvas.Pixel(39, 40));
    // The stretch mode set before painting is still in place afterwards.
    EXPECT_EQ(COLORONCOLOR, GetStretchBltMode(canvas.dc()));
    EXPECT_NE(nullptr, picture.m_hObject) << "the page keeps its picture";
}

// With an empty CBitmap, exactly 40 × 40 pixels take COLOR_3DFACE, so only the page area is filled
// and the rest of the canvas keeps RGB(9, 9, 9).
TEST_F(PageAppearance, WithoutABackgroundPictureThePageShowsTheFaceColour)
{
    CWnd page;
    ASSERT_TRUE(page.Attach(MakeChild(parent_->hwnd(), L"STATIC", L"", SS_LEFT, 0, 0, 0, 40, 40)));
    CBitmap empty;
    Canvas canvas(60, 60, RGB(9, 9, 9));
    CDC target;
    target.Attach(canvas.dc());
    EXPECT_TRUE(PaintPageBackground(&target, &page, empty));
    target.Detach();
    EXPECT_EQ(static_cast<size_t>(40 * 40), canvas.PointsOf(GetSysColor(COLOR_3DFACE)).size());
    EXPECT_EQ(GetSysColor(COLOR_3DFACE), canvas.Pixel(39, 39));
}

}  // namespace
