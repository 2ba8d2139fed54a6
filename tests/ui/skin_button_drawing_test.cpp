// SkinButton's drawing: real button windows drawn into 32-bit memory canvases through
// DrawItem, with DRAWITEMSTRUCTs as the button control sends them.
#include "ui/skin_button.h"

#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// The button window is created at this size, so the default item rectangle in Draw covers its
// whole client area and the whole canvas.
constexpr int kWidth = 120;
constexpr int kHeight = 40;
// Caption pixels are found by an exact match on this colour.
constexpr COLORREF kTextColour = RGB(200, 0, 0);

COLORREF Sys(int index) { return GetSysColor(index); }

// Points of a canvas as a set, shifted by (dx, dy).
std::set<int> Shifted(const std::vector<int>& points, int width, int dx, int dy)
{
    // A point is the index x + y * width, so a shift adds dx + dy * width. With width 120, point
    // 245 (x 5, y 2) shifted by (1, 1) becomes 366.
    std::set<int> shifted;
    for (int point : points)
        shifted.insert(point + dx + dy * width);
    return shifted;
}

class SkinButtonDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The button has the caption "MW" and control id 10; Draw reuses that id in its
        // DRAWITEMSTRUCT.
        parent_ = std::make_unique<PlainWindow>(WS_POPUP, 300, 200);
        HWND button = MakeChild(parent_->hwnd(), L"BUTTON", L"MW", BS_PUSHBUTTON | WS_VISIBLE, 10, 0, 0, kWidth, kHeight);
        ASSERT_NE(nullptr, button);
        ASSERT_TRUE(button_.SubclassWindow(button));
        button_.m_textColour = kTextColour;
        font_ = MakeCrispFont(22);
        ASSERT_NE(nullptr, font_);
    }

    // The button is destroyed before its parent, which unique_ptr frees only after TearDown. The
    // font is selected into a canvas only during Draw, so it can be deleted here.
    void TearDown() override
    {
        button_.DestroyWindow();
        if (font_)
            DeleteObject(font_);
    }

    // Builds the struct a parent receives with WM_DRAWITEM for a full redraw. The test font is
    // selected around the call and then swapped back out, so every drawing lays out the caption
    // the same way and no canvas still holds the font when it is deleted.
    void Draw(Canvas& canvas, UINT state, RECT item = {0, 0, kWidth, kHeight})
    {
        DRAWITEMSTRUCT drawItem = {};
        drawItem.CtlType = ODT_BUTTON;
        drawItem.CtlID = 10;
        drawItem.itemAction = ODA_DRAWENTIRE;
        drawItem.itemState = state;
        drawItem.hwndItem = button_.m_hWnd;
        drawItem.hDC = canvas.dc();
        drawItem.rcItem = item;
        HGDIOBJ previous = SelectObject(canvas.dc(), font_);
        button_.DrawItem(&drawItem);
        SelectObject(canvas.dc(), previous);
    }

    // Caption pixels of an enabled, unpressed drawing without pictures.
    std::vector<int> PlainCaption()
    {
        // Uses whatever settings the fixture has at the time, so tests take this reference before
        // they turn on the border or change other settings.
        Canvas canvas(kWidth, kHeight);
        Draw(canvas, 0);
        return canvas.PointsOf(kTextColour);
    }

    std::unique_ptr<PlainWindow> parent_;
    SkinButton button_;
    HFONT font_ = nullptr;
};

TEST_F(SkinButtonDrawing, WithoutPicturesFillsTheFaceColourAndCentresTheCaptionInTheTextColour)
{
    // The canvas starts as RGB(1, 2, 3), so any pixel DrawItem failed to paint would break the
    // count below.
    Canvas canvas(kWidth, kHeight, RGB(1, 2, 3));
    Draw(canvas, 0);

    std::vector<int> caption = canvas.PointsOf(kTextColour);
    ASSERT_GT(caption.size(), 30u);
    EXPECT_EQ(static_cast<size_t>(kWidth * kHeight), caption.size() + canvas.PointsOf(Sys(COLOR_3DFACE)).size())
        << "every pixel is the face colour or the caption";
    // The bounds start inverted, so the first caption point sets all four. The box centre must lie
    // within 3 pixels of (60, 20).
    int left = kWidth, right = 0, top = kHeight, bottom = 0;
    for (int point : caption) {
        left = std::min(left, point % kWidth);
        right = std::max(right, point % kWidth);
        top = std::min(top, point / kWidth);
        bottom = std::max(bottom, point / kWidth);
    }
    EXPECT_NEAR(kWidth / 2, (left + right) / 2, 3);
    EXPECT_NEAR(kHeight / 2, (top + bottom) / 2, 3);
}

// A pressed look (pushed by the mouse, or a checked check box / radio button) is sunken and
// moves the caption one pixel down and right.
TEST_F(SkinButtonDrawing, BorderFlagDrawsRaisedOrSunkenEdges)
{
    struct Case {
        const char* name;
        UINT state;
        bool checked;
        bool sunken;
    } cases[] = {
        {"normal", 0, false, false},
        {"focused", ODS_FOCUS, false, false},
        {"pushed", ODS_SELECTED, false, true},
        {"checked", 0, true, true},
    };
    // Taken before m_border is set, so the shift of (1, 1) is measured against the unpressed
    // caption.
    std::vector<int> plainCaption = PlainCaption();
    button_.m_border = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        button_.m_checked = c.checked;
        Canvas canvas(kWidth, kHeight);
        Draw(canvas, c.state);
        // A sunken look swaps the raised colours: the outer edge uses shadow over highlight, and
        // the inner edge uses dark shadow over light. Pixel (4, 4) lies inside both edges and must
        // still be face colour.
        COLORREF outerTopLeft = c.sunken ? Sys(COLOR_BTNSHADOW) : Sys(COLOR_3DLIGHT);
        COLORREF outerBottomRight = c.sunken ? Sys(COLOR_BTNHIGHLIGHT) : Sys(COLOR_3DDKSHADOW);
        COLORREF innerTopLeft = c.sunken ? Sys(COLOR_3DDKSHADOW) : Sys(COLOR_BTNHIGHLIGHT);
        COLORREF innerBottomRight = c.sunken ? Sys(COLOR_3DLIGHT) : Sys(COLOR_BTNSHADOW);
        EXPECT_EQ(outerTopLeft, canvas.Pixel(kWidth / 2, 0));
        EXPECT_EQ(outerTopLeft, canvas.Pixel(0, kHeight / 2));
        EXPECT_EQ(outerBottomRight, canvas.Pixel(kWidth / 2, kHeight - 1));
        EXPECT_EQ(outerBottomRight, canvas.Pixel(kWidth - 1, kHeight / 2));
        EXPECT_EQ(innerTopLeft, canvas.Pixel(kWidth / 2, 1));
        EXPECT_EQ(innerBottomRight, canvas.Pixel(kWidth - 2, kHeight / 2));
        EXPECT_EQ(Sys(COLOR_3DFACE), canvas.Pixel(4, 4));

        std::vector<int> caption = canvas.PointsOf(kTextColour);
        std::set<int> expected = Shifted(plainCaption, kWidth, c.sunken ? 1 : 0, c.sunken ? 1 : 0);
        EXPECT_EQ(expected, std::set<int>(caption.begin(), caption.end()));
        EXPECT_EQ(c.sunken, button_.m_pressed);
    }
}

TEST_F(SkinButtonDrawing, DisabledWithoutPictureShowsAnEmbossedCaption)
{
    // The emboss is two copies of the glyph: highlight at the glyph's own pixels, and grey text
    // shifted by (-1, -1) and drawn over it. A glyph pixel at (30, 15) therefore gives highlight
    // there and grey at (29, 14) unless another glyph pixel lands on it.
    std::vector<int> plain = PlainCaption();
    ASSERT_FALSE(plain.empty());
    std::set<int> glyph(plain.begin(), plain.end());
    std::set<int> shiftedUpLeft = Shifted(plain, kWidth, -1, -1);

    Canvas canvas(kWidth, kHeight, RGB(1, 2, 3));
    // ODS_FOCUS is added, but m_borderWidth is still 0, so no focus frame may appear among the
    // expected pixels.
    Draw(canvas, ODS_DISABLED | ODS_FOCUS);

    // If the two system colours were equal, the expected picture could not tell the two copies
    // apart.
    ASSERT_NE(Sys(COLOR_BTNHIGHLIGHT), Sys(COLOR_GRAYTEXT));
    for (int point = 0; point < kWidth * kHeight; ++point) {
        COLORREF expected = shiftedUpLeft.count(point) ? Sys(COLOR_GRAYTEXT)
                            : glyph.count(point)       ? Sys(COLOR_BTNHIGHLIGHT)
                                                       : Sys(COLOR_3DFACE);
        ASSERT_EQ(expected, canvas.Pixel(point % kWidth, point / kWidth))
            << "at " << point % kWidth << "," << point / kWidth;
    }
    EXPECT_TRUE(canvas.PointsOf(kTextColour).empty());
}

// With no caption, the only non-face pixels can come from the focus frame. With width 3, that
// frame is the rectangle inset by 3: x 3 or 116, y 3 or 36. It must appear only when focus and a
// non-zero width are both present.
TEST_F(SkinButtonDrawing, FocusRectangleOnlyWithAFocusedStateAndABorderWidth)
{
    button_.SetWindowText(L"");
    struct Case {
        UINT state;
        int borderWidth;
        bool focusRectangle;
    } cases[] = {{ODS_FOCUS, 3, true}, {0, 3, false}, {ODS_FOCUS, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " width " << c.borderWidth);
        button_.m_borderWidth = c.borderWidth;
        Canvas canvas(kWidth, kHeight);
        Draw(canvas, c.state);
        int marked = 0;
        for (int x = 0; x < kWidth; ++x)
            for (int y = 0; y < kHeight; ++y)
                if (canvas.Pixel(x, y) != Sys(COLOR_3DFACE)) {
                    ++marked;
                    bool onFocusFrame = (x == 3 || x == kWidth - 4 || y == 3 || y == kHeight - 4) && x >= 3 &&
                                        x <= kWidth - 4 && y >= 3 && y <= kHeight - 4;
                    EXPECT_TRUE(onFocusFrame) << x << "," << y;
                }
        EXPECT_EQ(c.focusRectangle, marked > 0);
    }
}

TEST_F(SkinButtonDrawing, ChoosesTheStatePicture)
{
    const COLORREF normal = RGB(10, 20, 30), pressed = RGB(40, 50, 60), hover = RGB(70, 80, 90),
                   focus = RGB(100, 110, 120), disabled = RGB(130, 140, 150);
    // The pictures are 8x8 and the placement stays at stretch, so one colour fills the whole
    // canvas and two corner pixels are enough to check.
    auto solid = [](COLORREF colour) { return MakePicture(8, 8, [colour](int, int) { return colour; }); };
    button_.SetWindowText(L"");
    button_.m_normalBitmap.Attach(solid(normal));
    button_.m_pressedBitmap.Attach(solid(pressed));
    button_.m_focusBitmap.Attach(solid(focus));
    button_.m_disabledBitmap.Attach(solid(disabled));
    struct Case {
        const char* name;
        UINT state;
        bool hovering;
        bool hoverPicture;
        COLORREF expected;
    } cases[] = {
        {"normal", 0, false, true, normal},
        {"hovering", 0, true, true, hover},
        {"focused", ODS_FOCUS, false, true, focus},
        {"hover before focus", ODS_FOCUS, true, true, hover},
        {"hovering without a hover picture", 0, true, false, normal},
        {"focused and hovering without a hover picture", ODS_FOCUS, true, false, focus},
        {"pushed", ODS_SELECTED | ODS_FOCUS, true, true, pressed},
        {"disabled", ODS_DISABLED | ODS_SELECTED, true, true, disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hover picture is rebuilt each round, so the cases without one really have none.
        button_.m_hoverBitmap.DeleteObject();
        if (c.hoverPicture)
            button_.m_hoverBitmap.Attach(solid(hover));
        button_.m_hovering = c.hovering;
        Canvas canvas(kWidth, kHeight);
        Draw(canvas, c.state);
        EXPECT_EQ(c.expected, canvas.Pixel(0, 0));
        EXPECT_EQ(c.expected, canvas.Pixel(kWidth - 1, kHeight - 1));
    }
}

TEST_F(SkinButtonDrawing, TilesFromTheTopLeftAndClipsTheLastColumnAndRow)
{
    const COLORREF corner = RGB(255, 0, 0), body = RGB(0, 0, 255), outside = RGB(0, 255, 0);
    button_.SetWindowText(L"");
    // A 10x10 tile with a marked top-left pixel is placed into a 25x12 rectangle at (5, 5). Tiles
    // start at x 5, 15 and 25 and at y 5 and 15, which gives six marks. The last column is 5
    // pixels wide and the last row 2 pixels high.
    button_.m_normalBitmap.Attach(MakePicture(10, 10, [=](int x, int y) { return x == 0 && y == 0 ? corner : body; }));
    button_.m_placement = SkinButton::kPlaceTile;

    Canvas canvas(40, 30, outside);
    Draw(canvas, 0, RECT{5, 5, 30, 17});  // 25 x 12

    std::vector<int> corners = canvas.PointsOf(corner);
    std::set<int> expected;
    for (int x : {5, 15, 25})
        for (int y : {5, 15})
            expected.insert(x + y * 40);
    EXPECT_EQ(expected, std::set<int>(corners.begin(), corners.end()));
    EXPECT_EQ(static_cast<size_t>(25 * 12), corners.size() + canvas.PointsOf(body).size());
    EXPECT_EQ(body, canvas.Pixel(29, 16));     // last tile: 5 wide, 2 high
    EXPECT_EQ(outside, canvas.Pixel(30, 16));  // nothing beyond the rectangle
    EXPECT_EQ(outside, canvas.Pixel(29, 17));
    EXPECT_EQ(outside, canvas.Pixel(4, 4));
}

TEST_F(SkinButtonDrawing, StretchesOrCopiesWithoutAMask)
{
    const COLORREF a = RGB(250, 0, 0), b = RGB(0, 250, 0), c = RGB(0, 0, 250), d = RGB(250, 250, 0);
    button_.SetWindowText(L"");
    // A 2x2 picture stretched to 20x20 turns each source pixel into a 10x10 block, so (9, 9) is
    // still a. Copy places it unscaled at the rectangle's origin (4, 4).
    button_.m_normalBitmap.Attach(MakePicture(2, 2, [=](int x, int y) { return y == 0 ? (x == 0 ? a : b) : (x == 0 ? c : d); }));

    button_.m_placement = SkinButton::kPlaceStretch;
    Canvas stretched(20, 20);
    Draw(stretched, 0, RECT{0, 0, 20, 20});
    EXPECT_EQ(a, stretched.Pixel(0, 0));
    EXPECT_EQ(a, stretched.Pixel(9, 9));
    EXPECT_EQ(b, stretched.Pixel(19, 0));
    EXPECT_EQ(c, stretched.Pixel(0, 19));
    EXPECT_EQ(d, stretched.Pixel(19, 19));

    button_.m_placement = SkinButton::kPlaceCopy;
    Canvas copied(20, 20);
    Draw(copied, 0, RECT{4, 4, 20, 20});
    EXPECT_EQ(a, copied.Pixel(4, 4));
    EXPECT_EQ(b, copied.Pixel(5, 4));
    EXPECT_EQ(c, copied.Pixel(4, 5));
    EXPECT_EQ(d, copied.Pixel(5, 5));
}

TEST_F(SkinButtonDrawing, MaskKeepsTheBackgroundWhereItIsWhite)
{
    const COLORREF picture = RGB(0, 0, 200), background = RGB(0, 180, 0);
    button_.SetWindowText(L"");
    button_.m_normalBitmap.Attach(MakePicture(20, 20, [=](int, int) { return picture; }));
    // The mask is true for x < 10, and the expectations treat those pixels as white. In a
    // rectangle at (10, 10), canvas columns 10..19 keep the background and 20..29 take the
    // picture. Picture, mask and rectangle are all 20x20, so stretch and copy must give the same
    // result. That leaves 1600 - 200 = 1400 background pixels.
    button_.m_maskBitmap.Attach(MakeMonochromePicture(20, 20, [](int x, int) { return x < 10; }));

    for (int placement : {SkinButton::kPlaceStretch, SkinButton::kPlaceCopy}) {
        SCOPED_TRACE(placement);
        button_.m_placement = placement;
        Canvas canvas(40, 40, background);
        Draw(canvas, 0, RECT{10, 10, 30, 30});
        for (int y = 10; y < 30; ++y) {
            EXPECT_EQ(background, canvas.Pixel(10, y));
            EXPECT_EQ(background, canvas.Pixel(19, y));
            EXPECT_EQ(picture, canvas.Pixel(20, y));
            EXPECT_EQ(picture, canvas.Pixel(29, y));
        }
        EXPECT_EQ(static_cast<size_t>(40 * 40 - 10 * 20), canvas.PointsOf(background).size());
    }
}

}  // namespace
