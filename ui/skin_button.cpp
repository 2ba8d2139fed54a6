/*
 * Draws an owner-drawn button from state pictures and keeps its own hover, press and check state.
 * PreSubclassWindow reads the original button type before switching the style to owner-draw, and
 * LoadSkin fills the pictures. DrawItem picks a picture from the draw state plus m_hovering and
 * m_checked, then paints it through PaintFace and PaintBitmap. The mouse and key handlers update
 * those flags and invalidate, so each change shows up in the next DrawItem. Check boxes and radio
 * buttons answer BM_SETCHECK and BM_GETCHECK from m_checked, and a radio button that becomes
 * checked clears the rest of its group with WM_SKIN_UNCHECK.
 */
#include "skin_button.h"

#include "res/resource_ids.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(SkinButton, CButton)

BEGIN_MESSAGE_MAP(SkinButton, CButton)
    ON_MESSAGE(BM_SETCHECK, &SkinButton::OnSetCheck)
    ON_MESSAGE(BM_GETCHECK, &SkinButton::OnGetCheck)
    ON_MESSAGE(WM_SKIN_UNCHECK, &SkinButton::OnSkinUncheck)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSELEAVE()
    ON_WM_CAPTURECHANGED()
    ON_WM_KILLFOCUS()
    ON_WM_KEYUP()
END_MESSAGE_MAP()

namespace {

// DT_VCENTER takes effect only together with DT_SINGLELINE, so the caption is one line, centred
// both ways in its rectangle.
constexpr UINT kCaptionFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;  // 37

// Copies the whole of source (width x height) onto the rectangle, stretched or at the
// rectangle's size.
void BlitPicture(CDC& target, int x, int y, int width, int height, CDC& source, int sourceWidth, int sourceHeight,
                 int placement, DWORD rop)
{
    // Any placement other than stretch copies the source pixel for pixel from its top-left corner
    // over width x height.
    if (placement == SkinButton::kPlaceStretch)
        target.StretchBlt(x, y, width, height, &source, 0, 0, sourceWidth, sourceHeight, rop);
    else
        target.BitBlt(x, y, width, height, &source, 0, 0, rop);
}

}  // namespace

// Starts as a push button with stretched pictures and the system button-text colour;
// PreSubclassWindow sets the real check type once a control is attached.
SkinButton::SkinButton()
    : m_checkType(kPushButton),
      m_checked(false),
      m_hovering(false),
      m_pressTracking(false),
      m_pressed(false),
      m_border(false),
      m_borderWidth(0),
      m_placement(kPlaceStretch),
      m_textColour(GetSysColor(COLOR_BTNTEXT)),
      m_tooltip(nullptr)
{
}

void SkinButton::LoadSkin(UINT, UINT, UINT, UINT)
{
    struct Picture {
        CBitmap* bitmap;
        UINT id;
    };
    const Picture pictures[] = {
        {&m_normalBitmap, IDB_BUTTON_NORMAL},
        {&m_pressedBitmap, IDB_BUTTON_PRESSED},
        {&m_hoverBitmap, IDB_BUTTON_HOVER},
        {&m_disabledBitmap, IDB_BUTTON_DISABLED},
    };
    // A picture the module lacks stays empty: that state is drawn in the face colour.
    for (const Picture& picture : pictures) {
        // LoadBitmap needs an empty CBitmap, so each picture is deleted first; calling LoadSkin
        // again replaces the pictures.
        picture.bitmap->DeleteObject();
        picture.bitmap->LoadBitmap(picture.id);
    }
    // The mask and focus pictures are emptied, not loaded, so PaintBitmap takes the unmasked path
    // and DrawItem never picks the focus face.
    m_maskBitmap.DeleteObject();
    m_focusBitmap.DeleteObject();
    m_border = false;
    m_borderWidth = 0;
    m_placement = kPlaceStretch;
}

void SkinButton::PreSubclassWindow()
{
    DWORD style = static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE));
    // Read here because the ModifyStyle below overwrites the type. The tests run in order:
    // BS_AUTOCHECKBOX (3) gives 3 & 3 = 3, a check box; BS_AUTORADIOBUTTON (9) gives 9 & 3 = 1,
    // then 9 & 9 = 9, a radio button; a plain push button (0) matches neither.
    if ((style & 0x3) == 0x3)
        m_checkType = kCheckBox;
    else if ((style & 0x9) == 0x9)
        m_checkType = kRadioButton;
    else
        m_checkType = kPushButton;
    // The button type is a number in the low bits, not a set of flags: owner-draw replaces it.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    CButton::PreSubclassWindow();
}

// ---- drawing ---------------------------------------------------------------------------
void SkinButton::DrawItem(LPDRAWITEMSTRUCT drawItem)
{
    if (!drawItem)
        return;

    // During a press the pushed state follows the cursor; a change repaints the button, so
    // this pass draws nothing.
    POINT cursor;
    if (m_pressTracking && ::GetCapture() == m_hWnd && ::GetCursorPos(&cursor)) {
        bool pushed = (GetState() & BST_PUSHED) != 0;
        bool over = ::WindowFromPoint(cursor) == m_hWnd;
        if (over && !pushed) {
            SetState(TRUE);
            return;
        }
        if (!over && pushed) {
            SetState(FALSE);
            return;
        }
    }

    CDC dc;
    // The HDC comes from the caller. It is attached only to use the CDC helpers and is detached at
    // the end, and SaveDC/RestoreDC undo the mode and colour changes made here.
    if (!dc.Attach(drawItem->hDC))
        return;
    int savedState = ::SaveDC(dc.m_hDC);

    const UINT state = drawItem->itemState;
    CRect item(drawItem->rcItem);
    CString caption;
    GetWindowText(caption);
    // The caption is inset by the border width plus 2 pixels on each side: a 100-pixel-wide item
    // with m_borderWidth 3 gives text from 5 to 95.
    CRect textRect(item.left + m_borderWidth + 2, item.top, item.right - m_borderWidth - 2, item.bottom);
    dc.SetBkMode(TRANSPARENT);

    if (state & ODS_DISABLED) {
        // m_pressed is worked out again on every pass; a disabled button is never drawn pressed.
        m_pressed = false;
        PaintFace(dc, m_disabledBitmap, item);
        if (m_border) {
            CRect edge(item);
            dc.DrawEdge(&edge, EDGE_RAISED, BF_RECT);
        }
        // Embossed: a highlight copy, then the grey text one pixel up and to the left.
        dc.SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        dc.DrawText(caption, &textRect, kCaptionFormat);
        textRect.OffsetRect(-1, -1);
        dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        dc.DrawText(caption, &textRect, kCaptionFormat);
    } else {
        // A checked check box or radio button keeps the pressed picture, with the caption shifted
        // one pixel down and right, even when it is not pushed.
        m_pressed = (state & ODS_SELECTED) != 0 || m_checked;
        UINT edgeType;
        if (m_pressed) {
            PaintFace(dc, m_pressedBitmap, item);
            textRect.OffsetRect(1, 1);
            edgeType = EDGE_SUNKEN;
        } else {
            const CBitmap* face = &m_normalBitmap;
            // Hover wins over focus, and each is used only when its picture exists; otherwise the
            // normal picture stays.
            if (m_hovering && m_hoverBitmap.m_hObject)
                face = &m_hoverBitmap;
            else if ((state & ODS_FOCUS) && m_focusBitmap.m_hObject)
                face = &m_focusBitmap;
            PaintFace(dc, *face, item);
            edgeType = EDGE_RAISED;
        }
        if (m_border) {
            CRect edge(item);
            dc.DrawEdge(&edge, edgeType, BF_RECT);
        }
        // The focus rectangle needs a positive border width, so after LoadSkin (width 0) no focus
        // rectangle is drawn.
        if ((state & ODS_FOCUS) && m_borderWidth > 0) {
            CRect focus(item);
            focus.DeflateRect(m_borderWidth, m_borderWidth);
            dc.DrawFocusRect(&focus);
        }
        dc.SetTextColor(m_textColour);
        dc.DrawText(caption, &textRect, kCaptionFormat);
    }

    if (savedState)
        ::RestoreDC(dc.m_hDC, savedState);
    dc.Detach();
}

void SkinButton::PaintFace(CDC& dc, const CBitmap& bitmap, const CRect& rect)
{
    if (bitmap.m_hObject)
        PaintBitmap(dc, bitmap, rect);
    else
        dc.FillSolidRect(&rect, GetSysColor(COLOR_3DFACE));
}

void SkinButton::PaintBitmap(CDC& dc, const CBitmap& bitmap, const CRect& rect)
{
    BITMAP picture = {};
    // A picture whose size cannot be read, or is zero, leaves the rectangle unpainted.
    if (!bitmap.GetBitmap(&picture) || picture.bmWidth <= 0 || picture.bmHeight <= 0)
        return;
    CDC source;
    if (!source.CreateCompatibleDC(&dc))
        return;
    HGDIOBJ sourcePrevious = source.SelectObject(bitmap.m_hObject);
    if (!sourcePrevious)
        return;

    const int width = rect.Width();
    const int height = rect.Height();
    if (m_placement == kPlaceTile) {
        // Example: a 40x20 picture over a 100x30 rectangle gives tiles at x 0, 40 and 80 (widths
        // 40, 40, 20) and y 0 and 20 (heights 20, 10), six blits in all.
        for (int y = rect.top; y < rect.bottom; y += picture.bmHeight) {
            for (int x = rect.left; x < rect.right; x += picture.bmWidth) {
                int tileWidth = std::min<int>(picture.bmWidth, rect.right - x);
                int tileHeight = std::min<int>(picture.bmHeight, rect.bottom - y);
                dc.BitBlt(x, y, tileWidth, tileHeight, &source, 0, 0, SRCCOPY);
            }
        }
    } else if (!m_maskBitmap.m_hObject) {
        BlitPicture(dc, rect.left, rect.top, width, height, source, picture.bmWidth, picture.bmHeight, m_placement,
                    SRCCOPY);
    } else if (width > 0 && height > 0) {
        // Background XOR picture, AND mask, XOR picture: white mask pixels give the
        // background back, black ones the picture. Done off screen, then copied once.
        BITMAP maskPicture = {};
        CDC mask;
        CDC work;
        CBitmap workBitmap;
        if (m_maskBitmap.GetBitmap(&maskPicture) && mask.CreateCompatibleDC(&dc) && work.CreateCompatibleDC(&dc) &&
            workBitmap.CreateCompatibleBitmap(&dc, width, height)) {
            HGDIOBJ maskPrevious = mask.SelectObject(m_maskBitmap.m_hObject);
            HGDIOBJ workPrevious = work.SelectObject(workBitmap.m_hObject);
            if (maskPrevious && workPrevious) {
                // The work bitmap is the rectangle's size, so the background under rect lands at
                // 0,0 and every later blit inside it uses 0,0 as rect's top-left.
                work.BitBlt(0, 0, width, height, &dc, rect.left, rect.top, SRCCOPY);
                BlitPicture(work, 0, 0, width, height, source, picture.bmWidth, picture.bmHeight, m_placement,
                            SRCINVERT);
                // The mask is placed the same way as the picture, stretched or copied, so its
                // pixels fall on the picture's pixels.
                BlitPicture(work, 0, 0, width, height, mask, maskPicture.bmWidth, maskPicture.bmHeight, m_placement,
                            SRCAND);
                BlitPicture(work, 0, 0, width, height, source, picture.bmWidth, picture.bmHeight, m_placement,
                            SRCINVERT);
                dc.BitBlt(rect.left, rect.top, width, height, &work, 0, 0, SRCCOPY);
            }
            // Each DC gets its previous bitmap back, so workBitmap and the mask are no longer
            // selected when the locals are destroyed in reverse order.
            if (maskPrevious)
                mask.SelectObject(maskPrevious);
            if (workPrevious)
                work.SelectObject(workPrevious);
        }
    }
    source.SelectObject(sourcePrevious);
}

// ---- check state -----------------------------------------------------------------------
LRESULT SkinButton::OnSetCheck(WPARAM check, LPARAM)
{
    // Only a check box or radio button can be checked, and any non-zero value counts as checked,
    // BST_INDETERMINATE included.
    m_checked = m_checkType != kPushButton && check != BST_UNCHECKED;
    if (m_checked && m_checkType == kRadioButton) {
        // The group walk normally comes back to this button; it does not when this button is
        // itself skipped by the walk (hidden or disabled), so it also ends on the first
        // member seen twice.
        HWND parent = ::GetParent(m_hWnd);
        HWND first = nullptr;
        // The walk starts with the group member after this button; each member it reaches is told
        // to uncheck itself.
        for (HWND member = parent ? ::GetNextDlgGroupItem(parent, m_hWnd, FALSE) : nullptr;
             member && member != m_hWnd && member != first; member = ::GetNextDlgGroupItem(parent, member, FALSE)) {
            if (!first)
                first = member;
            ::SendMessageW(member, WM_SKIN_UNCHECK, 0, 0);
        }
    }
    // Repaints even when the state did not change.
    Invalidate();
    return 0;
}

LRESULT SkinButton::OnGetCheck(WPARAM, LPARAM)
{
    return m_checked ? BST_CHECKED : BST_UNCHECKED;
}

LRESULT SkinButton::OnSkinUncheck(WPARAM, LPARAM)
{
    m_checked = false;
    Invalidate();
    return 0;
}

// ---- mouse and keyboard ----------------------------------------------------------------
void SkinButton::RelayToTooltip(UINT message, WPARAM wParam, LPARAM lParam, CPoint point)
{
    if (!m_tooltip)
        return;
    // A MSG built as the tooltip expects one from the queue, with pt in screen coordinates.
    MSG relayed = {};
    relayed.hwnd = m_hWnd;
    relayed.message = message;
    relayed.wParam = wParam;
    relayed.lParam = lParam;
    relayed.time = static_cast<DWORD>(GetMessageTime());
    relayed.pt = point;
    ::ClientToScreen(m_hWnd, &relayed.pt);
    ::SendMessageW(m_tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

void SkinButton::OnMouseMove(UINT flags, CPoint point)
{
    RelayToTooltip(WM_MOUSEMOVE, flags, MAKELPARAM(point.x, point.y), point);
    // While a press is tracked, the pushed state follows whether the pointer is over this button.
    // Because WindowFromPoint is used, another window covering the button also counts as outside.
    if (m_pressTracking && ::GetCapture() == m_hWnd) {
        POINT screen = point;
        ::ClientToScreen(m_hWnd, &screen);
        bool over = ::WindowFromPoint(screen) == m_hWnd;
        bool pushed = (GetState() & BST_PUSHED) != 0;
        if (over != pushed) {
            SetState(over ? TRUE : FALSE);
            Invalidate();
        }
    } else if (!m_hovering) {
        TRACKMOUSEEVENT track = {};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hWnd;
        if (_TrackMouseEvent(&track)) {
            m_hovering = true;
            Invalidate();
        }
    }
}

void SkinButton::OnLButtonDown(UINT flags, CPoint point)
{
    RelayToTooltip(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y), point);
    // Cancelling the leave tracking drops the hover look for the press; after the release, the
    // hover picture returns only once the next mouse move arms tracking again.
    if (m_hovering) {
        TRACKMOUSEEVENT track = {};
        track.cbSize = sizeof(track);
        track.dwFlags = TME_CANCEL | TME_LEAVE;
        track.hwndTrack = m_hWnd;
        if (_TrackMouseEvent(&track))
            m_hovering = false;
    }
    // Default() lets the control take the capture; the tracking steps in OnMouseMove and DrawItem
    // also check that this window still holds it.
    Default();
    m_pressTracking = true;
}

void SkinButton::OnLButtonUp(UINT flags, CPoint point)
{
    RelayToTooltip(WM_LBUTTONUP, flags, MAKELPARAM(point.x, point.y), point);
    if (m_checkType != kPushButton) {
        CRect client;
        GetClientRect(&client);
        // A release outside the client area changes nothing. The check is applied before
        // Default(), so the state is already new when the control's own release handling runs.
        if (client.PtInRect(point))
            ApplyReleaseToCheck();
    }
    Default();
    m_pressTracking = false;
}

void SkinButton::ApplyReleaseToCheck()
{
    // A check box toggles, while a radio button only ever becomes checked; both go through
    // BM_SETCHECK, so OnSetCheck also clears the radio group.
    if (m_checkType == kCheckBox)
        SendMessage(BM_SETCHECK, m_checked ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (m_checkType == kRadioButton)
        SendMessage(BM_SETCHECK, BST_CHECKED, 0);
}

void SkinButton::OnMouseLeave()
{
    m_hovering = false;
    Invalidate();
    Default();
}

void SkinButton::EndPress()
{
    if (::GetCapture() == m_hWnd)
        ::ReleaseCapture();
    m_pressTracking = false;
}

void SkinButton::OnCaptureChanged(CWnd*)
{
    // A capture change, like a focus loss, ends the press, so DrawItem and OnMouseMove stop
    // following the cursor.
    EndPress();
    Default();
}

void SkinButton::OnKillFocus(CWnd*)
{
    EndPress();
    Default();
}

void SkinButton::OnKeyUp(UINT key, UINT, UINT)
{
    // Space on a push button is left to the default handling; on a check box or radio button the
    // check changes at key-up, as it does for a release over the button.
    if (key == VK_SPACE && m_checkType != kPushButton)
        ApplyReleaseToCheck();
    Default();
}
