/*
 * Wraps GDI objects and device contexts in classes that each hold one handle. Attach takes a
 * handle, Detach hands it back without releasing it, and the destructors delete whatever is still
 * held. FromHandle on each class returns a wrapper kept in the calling thread's temporary map, so
 * SelectObject hands back the previously selected object as a borrowed wrapper, not a new owner.
 * CPaintDC and CClientDC borrow a window's DC and detach it before ~CDC runs, so it goes back
 * through EndPaint or ReleaseDC instead of DeleteDC.
 */
#include "afx_thread_state.h"

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)


// ---- CGdiObject ------------------------------------------------------------------------
CGdiObject::CGdiObject() : m_hObject(nullptr) {}
// Temporary-map wrappers are detached by TempHandleMap::Clear before deletion, so this deletes
// only handles that a wrapper still owns.
CGdiObject::~CGdiObject() { DeleteObject(); }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object)
{
    // The same handle gives the same wrapper until AfxDeleteTempMaps runs, after which the pointer
    // is dangling; a null handle gives null.
    return AfxGetThreadState().tempGdiObjects.Wrap(object);
}

BOOL CGdiObject::Attach(HGDIOBJ object)
{
    if (!object)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ object = m_hObject;
    m_hObject = nullptr;
    return object;
}

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    // Detach clears m_hObject before the system call, so the wrapper holds nothing afterwards
    // whatever ::DeleteObject returns.
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int count, void* buffer) const
{
    // With no handle the result is 0 without a system call, the same value GetObjectW returns on
    // failure.
    return m_hObject ? ::GetObjectW(m_hObject, count, buffer) : 0;
}

// ---- CBitmap ---------------------------------------------------------------------------
CBitmap* CBitmap::FromHandle(HBITMAP bitmap)
{
    // Bitmaps have their own map, apart from tempGdiObjects, so one handle can have a CBitmap
    // wrapper and a CGdiObject wrapper at the same time.
    return AfxGetThreadState().tempBitmaps.Wrap(bitmap);
}

BOOL CBitmap::LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEW(id)); }

BOOL CBitmap::LoadBitmap(const wchar_t* name)
{
    // A null resource handle stands for the executable, as it does for strings and dialog
    // templates; LoadBitmapW would read it as "the system's bitmaps" instead.
    HINSTANCE resources = AfxGetResourceHandle();
    // A failed load returns a null handle, which Attach turns into FALSE while leaving any held
    // bitmap in place.
    return Attach(::LoadBitmapW(resources ? resources : AfxGetInstanceHandle(), name));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    // A null dc gives FALSE without any system call.
    return dc ? Attach(::CreateCompatibleBitmap(dc->m_hDC, width, height)) : FALSE;
}

int CBitmap::GetBitmap(BITMAP* info) const { return GetObject(sizeof(BITMAP), info); }

// ---- CBrush ----------------------------------------------------------------------------
CBrush::CBrush(COLORREF color) { CreateSolidBrush(color); }

CBrush* CBrush::FromHandle(HBRUSH brush)
{
    return AfxGetThreadState().tempBrushes.Wrap(brush);
}

BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }

// ---- CDC -------------------------------------------------------------------------------
CDC::CDC() : m_hDC(nullptr) {}

// CPaintDC and CClientDC detach their DC before this runs, because theirs must be returned through
// EndPaint or ReleaseDC, not deleted.
CDC::~CDC()
{
    if (m_hDC)
        ::DeleteDC(Detach());
}

CDC* CDC::FromHandle(HDC dc)
{
    return AfxGetThreadState().tempDCs.Wrap(dc);
}

BOOL CDC::Attach(HDC dc)
{
    if (!dc)
        return FALSE;
    m_hDC = dc;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC dc = m_hDC;
    m_hDC = nullptr;
    return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    return ::DeleteDC(Detach());
}

CGdiObject* CDC::SelectObject(CGdiObject* object)
{
    if (!object)
        return nullptr;
    // The returned wrapper comes from the temporary map, so the caller must not delete it and may
    // use it only until AfxDeleteTempMaps.
    return CGdiObject::FromHandle(::SelectObject(m_hDC, object->m_hObject));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    if (!bitmap)
        return nullptr;
    // This overload wraps through tempBitmaps, so the previous object comes back typed as a
    // CBitmap.
    return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bitmap->m_hObject)));
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    if (!brush)
        return nullptr;
    return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush->m_hObject)));
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }

CGdiObject* CDC::SelectStockObject(int index)
{
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(index)));
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, DWORD rop)
{
    return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, xSrc, ySrc, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc, int srcWidth,
                     int srcHeight, DWORD rop)
{
    return ::StretchBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, xSrc, ySrc, srcWidth,
                        srcHeight, rop);
}

int CDC::SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }

// ExtTextOutW with ETO_OPAQUE and no text only paints the rectangle in the background colour, so
// SetBkColor must come first.
void CDC::FillSolidRect(LPCRECT rect, COLORREF color)
{
    ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color)
{
    // Example: (10, 20, 30, 40) gives {10, 20, 40, 60}; right and bottom lie one past the last
    // filled pixel.
    RECT rect = {x, y, x + width, y + height};
    FillSolidRect(&rect, color);
}

void CDC::FillRect(LPCRECT rect, CBrush* brush)
{
    // A null brush draws nothing.
    if (brush)
        ::FillRect(m_hDC, rect, static_cast<HBRUSH>(brush->m_hObject));
}

int CDC::DrawText(const wchar_t* text, int count, LPRECT rect, UINT format)
{
    return ::DrawTextW(m_hDC, text, count, rect, format);
}

int CDC::DrawText(const CString& text, LPRECT rect, UINT format)
{
    return ::DrawTextW(m_hDC, text.GetString(), text.GetLength(), rect, format);
}

COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
BOOL CDC::DrawEdge(LPRECT rect, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, rect, edge, flags); }
void CDC::DrawFocusRect(LPCRECT rect) { ::DrawFocusRect(m_hDC, rect); }
BOOL CDC::DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

// ---- CPaintDC, CClientDC ---------------------------------------------------------------
CPaintDC::CPaintDC(CWnd* window) : m_ps(), m_hWnd(window ? window->m_hWnd : nullptr)
{
    // With no window, BeginPaint is never called; m_ps stays zeroed, so the destructor sees a null
    // hdc and skips EndPaint.
    if (m_hWnd)
        Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC()
{
    // Detach runs after EndPaint so that ~CDC finds no DC to delete.
    if (m_hWnd && m_ps.hdc)
        ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

CClientDC::CClientDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr)
{
    // A null window makes m_hWnd null, and GetDC(nullptr) returns the screen DC, which
    // ReleaseDC(nullptr, dc) later matches.
    Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC()
{
    // Detaching first leaves ~CDC nothing to delete; the DC goes back through ReleaseDC alone.
    HDC dc = Detach();
    if (dc)
        ::ReleaseDC(m_hWnd, dc);
}
