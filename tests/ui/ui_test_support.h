// Fixtures of the user-interface tests: 32-bit canvases and pictures with known pixels, real
// parent windows (plain, or routed through a CWnd so that reflection works) and PNG output;
// the message pump comes from the shared window_waits.h.
#pragma once

#include "platform/mfc/mfc.h"
#include "window_waits.h"

#include <functional>
#include <vector>
#include <string>

// A memory DC with a 32-bit top-down DIB selected: exact pixels for GetPixel.
class Canvas {
public:
    Canvas(int width, int height, COLORREF fill = RGB(0, 0, 0));
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    COLORREF Pixel(int x, int y) const;
    void Fill(COLORREF colour);
    // Points whose colour is `colour`, each as x + y * width.
    std::vector<int> PointsOf(COLORREF colour) const;
    // BGRA bytes, top row first.
    const unsigned char* Bits() const { return static_cast<const unsigned char*>(bits_); }

private:
    int width_;
    int height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
};

// A 32-bit DIB section whose pixel (x, y) is colourAt(x, y); owned by the caller.
HBITMAP MakePicture(int width, int height, const std::function<COLORREF(int, int)>& colourAt);
// A monochrome bitmap; white where isWhite(x, y).
HBITMAP MakeMonochromePicture(int width, int height, const std::function<bool(int, int)>& isWhite);

// A plain top-level window of our own class (DefWindowProc), hidden unless style says
// WS_VISIBLE; destroyed with the object.
class PlainWindow {
public:
    PlainWindow(DWORD style, int width, int height, DWORD exStyle = 0);
    ~PlainWindow();
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;
    HWND hwnd() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// A child control of any class.
HWND MakeChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id, int x, int y,
               int width, int height);

// A plain window routed through a CWnd, so that what it receives for its children
// (WM_DRAWITEM, WM_CTLCOLOR*) is reflected to their objects.
class RoutedParent : public CWnd {
public:
    RoutedParent(DWORD style, int width, int height);
    ~RoutedParent() override;

private:
    PlainWindow window_;
};

// Writes BGRA pixels (top row first) as a PNG file through WIC; false on any failure.
bool SavePng(const std::wstring& path, int width, int height, const unsigned char* bgra);

// A font without antialiasing, so that text pixels have exactly the text colour.
HFONT MakeCrispFont(int height);
