// CBitmap from the current resource module, and drawing through CDC into memory bitmaps.
#include "test_resources.h"

#include "platform/mfc/mfc.h"

#include <gtest/gtest.h>

namespace {

// The picture's colours at (0, 0) and (1, 0), checked first in the picture itself and then in the
// copies that StretchBlt and BitBlt make of it.
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

// LoadBitmap looks only in the module that AfxGetResourceHandle names. The handle is restored at
// once, before any expectation, so a failing check cannot leave later tests loading from
// kernel32.dll.
TEST(GdiTest, BitmapLoadsFromTheCurrentResourceModuleOnly)
{
    CBitmap picture;
    ASSERT_TRUE(picture.LoadBitmap(IDB_PROBE));
    BITMAP info = {};
    ASSERT_NE(0, picture.GetBitmap(&info));
    EXPECT_EQ(8, info.bmWidth);
    EXPECT_EQ(4, info.bmHeight);

    // An id with no bitmap fails and leaves the wrapper with no handle at all.
    CBitmap missing;
    EXPECT_FALSE(missing.LoadBitmap(IDB_MISSING));
    EXPECT_EQ(nullptr, missing.GetSafeHandle());

    HINSTANCE own = AfxGetResourceHandle();
    // kernel32.dll holds no bitmap of this id, so a load there must fail even though the
    // executable has one.
    AfxSetResourceHandle(GetModuleHandleW(L"kernel32.dll"));
    CBitmap elsewhere;
    BOOL loadedElsewhere = elsewhere.LoadBitmap(IDB_PROBE);
    // No resource module at all stands for the executable, as for strings and templates.
    AfxSetResourceHandle(nullptr);
    CBitmap fromExecutable;
    BOOL loadedFromExecutable = fromExecutable.LoadBitmap(IDB_PROBE);
    AfxSetResourceHandle(own);
    EXPECT_FALSE(loadedElsewhere);
    EXPECT_TRUE(loadedFromExecutable);

    // The second DeleteObject has no handle left to free, so it reports failure.
    EXPECT_TRUE(picture.DeleteObject());
    EXPECT_FALSE(picture.DeleteObject());
}

TEST(GdiTest, StretchBltScalesTheBitmapAndSelectObjectGivesBackThePrevious)
{
    CBitmap picture;
    ASSERT_TRUE(picture.LoadBitmap(IDB_PROBE));
    CDC source;
    ASSERT_TRUE(source.CreateCompatibleDC(nullptr));
    CBitmap* sourcePrevious = source.SelectObject(&picture);
    ASSERT_NE(nullptr, sourcePrevious);
    EXPECT_EQ(kBlue, source.GetPixel(0, 0));  // the picture's top-left pixel
    EXPECT_EQ(kRed, source.GetPixel(1, 0));

    CDC target;
    ASSERT_TRUE(target.CreateCompatibleDC(&source));
    CBitmap canvas;
    // The canvas is twice the 8 x 4 picture each way, so StretchBlt turns each source pixel into a
    // 2 x 2 block. Target x 2..3 on row 0 comes from source (1, 0), and target (15, 7) comes from
    // source (7, 3).
    ASSERT_TRUE(canvas.CreateCompatibleBitmap(&source, 16, 8));
    // A fresh memory DC already holds a stock bitmap. SelectObject must hand it back as a wrapper
    // with that same handle.
    HGDIOBJ original = GetCurrentObject(target.m_hDC, OBJ_BITMAP);
    CBitmap* targetPrevious = target.SelectObject(&canvas);
    ASSERT_NE(nullptr, targetPrevious);
    EXPECT_EQ(original, targetPrevious->GetSafeHandle());

    // The canvas is filled green first, so any pixel read later shows that the blit, not the fill,
    // set it.
    target.FillSolidRect(0, 0, 16, 8, RGB(0, 255, 0));
    EXPECT_EQ(RGB(0, 255, 0), target.GetPixel(15, 7));
    ASSERT_TRUE(target.StretchBlt(0, 0, 16, 8, &source, 0, 0, 8, 4, SRCCOPY));
    EXPECT_EQ(kBlue, target.GetPixel(1, 1));  // one source pixel became 2 x 2
    EXPECT_EQ(kRed, target.GetPixel(2, 0));
    EXPECT_EQ(kRed, target.GetPixel(15, 7));
    // BitBlt copies without scaling. The 8 x 4 picture lands in the lower-right quarter, with its
    // top-left pixel at (8, 4).
    ASSERT_TRUE(target.BitBlt(8, 4, 8, 4, &source, 0, 0, SRCCOPY));
    EXPECT_EQ(kBlue, target.GetPixel(8, 4));

    target.SelectObject(targetPrevious);
    EXPECT_EQ(original, GetCurrentObject(target.m_hDC, OBJ_BITMAP));
    source.SelectObject(sourcePrevious);
    // This frees the temporary wrapper that SelectObject made for the stock bitmap. The check
    // below shows that the stock object itself survives.
    AfxDeleteTempMaps();
    EXPECT_NE(0, GetObjectType(original));  // freeing the wrapper left the object alone
}

}  // namespace
