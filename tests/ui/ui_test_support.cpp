/*
 * Builds the drawing and window fixtures the UI tests draw into and read back. Canvas is a memory
 * DC holding a 32-bit top-down DIB section, so Fill and PointsOf work on its memory directly while
 * Pixel reads through GetPixel; direct access is preceded by GdiFlush so batched GDI drawing lands
 * first. MakePicture and MakeMonochromePicture build bitmaps from per-pixel callbacks. PlainWindow
 * gives a real top-level window, and RoutedParent subclasses one with a CWnd. SavePng writes BGRA
 * rows through WIC.
 */
#include "ui_test_support.h"

#include <wincodec.h>

#include <vector>

// ---- canvases and pictures -------------------------------------------------------------
namespace {

HBITMAP MakeDib32(HDC dc, int width, int height, void** bits)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes row 0 the top row, so pixel (x, y) sits at index y * width + x.
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

DWORD ToBgra(COLORREF colour)
{
    // A COLORREF holds red in its low byte; a 32-bit DIB pixel holds blue there, so the bytes
    // swap: RGB(0x12, 0x34, 0x56) becomes 0x00123456.
    return (static_cast<DWORD>(GetRValue(colour)) << 16) | (static_cast<DWORD>(GetGValue(colour)) << 8) |
           GetBValue(colour);
}

}  // namespace

Canvas::Canvas(int width, int height, COLORREF fill) : width_(width), height_(height)
{
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = MakeDib32(dc_, width, height, &bits_);
    // If either creation failed nothing is selected, and Fill returns early because bits_ stays
    // null.
    if (dc_ && bitmap_)
        previous_ = SelectObject(dc_, bitmap_);
    Fill(fill);
}

Canvas::~Canvas()
{
    // The original bitmap goes back into the DC first, since a bitmap still selected into a DC
    // cannot be deleted.
    if (previous_)
        SelectObject(dc_, previous_);
    if (bitmap_)
        DeleteObject(bitmap_);
    if (dc_)
        DeleteDC(dc_);
}

COLORREF Canvas::Pixel(int x, int y) const { return GetPixel(dc_, x, y); }

void Canvas::Fill(COLORREF colour)
{
    if (!bits_)
        return;
    // Without the flush, GDI drawing still queued could land after these writes and overwrite
    // them.
    GdiFlush();
    DWORD* pixels = static_cast<DWORD*>(bits_);
    // 32-bit rows need no padding, so width * height DWORDs cover the whole bitmap.
    for (int i = 0; i < width_ * height_; ++i)
        pixels[i] = ToBgra(colour);
}

std::vector<int> Canvas::PointsOf(COLORREF colour) const
{
    std::vector<int> points;
    GdiFlush();
    const DWORD* pixels = static_cast<const DWORD*>(bits_);
    for (int i = 0; pixels && i < width_ * height_; ++i) {
        // Only the low 24 bits are compared, because the fourth byte may hold anything after GDI
        // drawing; a match at (3, 2) on a canvas 10 wide is stored as 23.
        if ((pixels[i] & 0xFFFFFF) == ToBgra(colour))
            points.push_back(i);
    }
    return points;
}

HBITMAP MakePicture(int width, int height, const std::function<COLORREF(int, int)>& colourAt)
{
    void* bits = nullptr;
    HBITMAP bitmap = MakeDib32(nullptr, width, height, &bits);
    if (!bitmap)
        return nullptr;
    DWORD* pixels = static_cast<DWORD*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = ToBgra(colourAt(x, y));
    return bitmap;
}

HBITMAP MakeMonochromePicture(int width, int height, const std::function<bool(int, int)>& isWhite)
{
    // One bit per pixel, rounded up to whole 16-bit words: width 20 gives (35 / 16) * 2 = 4 bytes
    // a row.
    int stride = ((width + 15) / 16) * 2;  // rows of a monochrome bitmap are WORD-aligned
    std::vector<unsigned char> rows(static_cast<size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (isWhite(x, y))
                rows[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    // CreateBitmap copies the rows, so the vector may go when this returns.
    return CreateBitmap(width, height, 1, 1, rows.data());
}

HFONT MakeCrispFont(int height)
{
    // A negative height asks for that character height in pixels.
    return CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"Tahoma");
}

// ---- windows ---------------------------------------------------------------------------
namespace {

const wchar_t kPlainClass[] = L"UiTestsPlainWindow";

void RegisterPlainClass()
{
    // Registration happens once per process; if it fails the flag stays false and the next window
    // tries again.
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour index plus one is the brush convention for class backgrounds.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
    windowClass.lpszClassName = kPlainClass;
    registered = RegisterClassW(&windowClass) != 0;
}

}  // namespace

PlainWindow::PlainWindow(DWORD style, int width, int height, DWORD exStyle)
{
    RegisterPlainClass();
    hwnd_ = CreateWindowExW(exStyle, kPlainClass, L"ui test", style, 40, 40, width, height, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
}

PlainWindow::~PlainWindow()
{
    // The window may already be gone, as when RoutedParent's destructor has destroyed it before
    // this member's destructor runs.
    if (hwnd_ && IsWindow(hwnd_))
        DestroyWindow(hwnd_);
}

HWND MakeChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id, int x, int y,
               int width, int height)
{
    // A child's id travels in the menu parameter.
    return CreateWindowExW(0, className, text, WS_CHILD | style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// WS_CLIPCHILDREN keeps the parent's painting off its children; window_ exists before the body, so
// there is a handle to subclass.
RoutedParent::RoutedParent(DWORD style, int width, int height) : window_(style | WS_CLIPCHILDREN, width, height)
{
    SubclassWindow(window_.hwnd());
}

RoutedParent::~RoutedParent()
{
    // The children's objects may outlive this one: the window goes first, with its children.
    if (m_hWnd)
        DestroyWindow();
}

// ---- PNG -------------------------------------------------------------------------------
namespace {

template <class T> void Release(T*& object)
{
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

bool SavePng(const std::wstring& path, int width, int height, const unsigned char* bgra)
{
    // S_FALSE (already initialised) counts as success and is balanced by CoUninitialize below; a
    // failure such as another threading mode is not.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    bool saved = false;
    // Each step runs only if every earlier one succeeded; after the first failure the rest are
    // skipped, yet every object made so far is still released.
    HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                  reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr))
        hr = factory->CreateStream(&stream);
    if (SUCCEEDED(hr))
        hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (SUCCEEDED(hr))
        hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
    if (SUCCEEDED(hr))
        hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr))
        hr = encoder->CreateNewFrame(&frame, nullptr);
    if (SUCCEEDED(hr))
        hr = frame->Initialize(nullptr);
    if (SUCCEEDED(hr))
        hr = frame->SetSize(width, height);
    // SetPixelFormat may replace this with the nearest format the encoder supports, which is
    // checked next; in this layout the fourth byte of each pixel is ignored.
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGR;
    if (SUCCEEDED(hr))
        hr = frame->SetPixelFormat(&format);
    if (SUCCEEDED(hr) && !IsEqualGUID(format, GUID_WICPixelFormat32bppBGR))
        hr = E_FAIL;  // the encoder wants another layout; not worth converting for a test picture
    // Rows are width * 4 bytes with no padding, so bgra must hold width * 4 * height bytes.
    if (SUCCEEDED(hr))
        hr = frame->WritePixels(height, width * 4, width * 4 * height, const_cast<BYTE*>(bgra));
    // The frame is committed before the encoder, the order WIC requires.
    if (SUCCEEDED(hr))
        hr = frame->Commit();
    if (SUCCEEDED(hr))
        hr = encoder->Commit();
    saved = SUCCEEDED(hr);
    Release(frame);
    Release(encoder);
    Release(stream);
    Release(factory);
    // Balances only an initialisation that succeeded here.
    if (SUCCEEDED(init))
        CoUninitialize();
    return saved;
}
