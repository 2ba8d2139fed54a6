/*
 * Wraps common controls by sending their window messages to m_hWnd and casting the LRESULT to each
 * member's return type; no wrapper keeps state of its own. CListCtrl builds an LVCOLUMNW or
 * LVITEMW record on the stack for each call. CButton hands reflected WM_DRAWITEM to its DrawItem.
 * CListCtrl encodes a selected item's index as a POSITION, so GetFirstSelectedItemPosition and
 * GetNextSelectedItem can walk the selection.
 */
#include "afx_controls.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)

// ---- CButton ---------------------------------------------------------------------------
int CButton::GetCheck() const { return static_cast<int>(::SendMessageW(m_hWnd, BM_GETCHECK, 0, 0)); }
void CButton::SetCheck(int check) { ::SendMessageW(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
UINT CButton::GetState() const { return static_cast<UINT>(::SendMessageW(m_hWnd, BM_GETSTATE, 0, 0)); }
void CButton::SetState(BOOL highlight) { ::SendMessageW(m_hWnd, BM_SETSTATE, static_cast<WPARAM>(highlight), 0); }
// The low word of a window style holds the button-specific styles, so the mask drops the general
// WS_ bits.
UINT CButton::GetButtonStyle() const { return static_cast<UINT>(GetWindowLongW(m_hWnd, GWL_STYLE)) & 0xFFFF; }

void CButton::SetButtonStyle(UINT style, BOOL redraw)
{
    ::SendMessageW(m_hWnd, BM_SETSTYLE, style, static_cast<LPARAM>(redraw));
}

void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Only WM_DRAWITEM is taken here, and TRUE tells the caller the reflected message was handled;
    // every other message goes on to CWnd.
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
}

// ---- CListCtrl -------------------------------------------------------------------------
int CListCtrl::InsertColumn(int column, const wchar_t* heading, int format, int width, int subItem)
{
    LVCOLUMNW info = {};
    info.mask = LVCF_FMT | LVCF_TEXT;
    info.fmt = format;
    info.pszText = const_cast<wchar_t*>(heading);
    // A negative width or subItem, the default -1, leaves that field out of the mask, so it stays
    // unset.
    if (width >= 0) {
        info.mask |= LVCF_WIDTH;
        info.cx = width;
    }
    if (subItem >= 0) {
        info.mask |= LVCF_SUBITEM;
        info.iSubItem = subItem;
    }
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                                           reinterpret_cast<LPARAM>(&info)));
}

int CListCtrl::InsertItem(int item, const wchar_t* text)
{
    LVITEMW info = {};
    info.mask = LVIF_TEXT;
    info.iItem = item;
    info.pszText = const_cast<wchar_t*>(text);
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL CListCtrl::SetItemText(int item, int subItem, const wchar_t* text)
{
    // LVM_SETITEMTEXTW reads only iSubItem and pszText, so no mask is set.
    LVITEMW info = {};
    info.iSubItem = subItem;
    info.pszText = const_cast<wchar_t*>(text);
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMTEXTW, static_cast<WPARAM>(item),
                                            reinterpret_cast<LPARAM>(&info)));
}

int CListCtrl::GetItemText(int item, int subItem, wchar_t* text, int length) const
{
    if (!text || length <= 0)
        return 0;
    LVITEMW info = {};
    info.iSubItem = subItem;
    info.pszText = text;
    info.cchTextMax = length;
    // Cleared first, so the buffer holds an empty string when the control copies nothing.
    text[0] = L'\0';
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                                           reinterpret_cast<LPARAM>(&info)));
}

CString CListCtrl::GetItemText(int item, int subItem) const
{
    // The text fits when the control copied fewer characters than the room it was given.
    CString text;
    // GetBuffer(room) leaves room for room characters plus the terminator, which is why room + 1
    // is passed. Example: a 300-character text first gets 256 characters; copied equals room, so
    // room doubles to 512 and all 300 characters fit.
    for (int room = 256;; room *= 2) {
        int copied = GetItemText(item, subItem, text.GetBuffer(room), room + 1);
        text.ReleaseBuffer(copied);
        if (copied < room)
            break;
    }
    return text;
}

int CListCtrl::GetItemCount() const { return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }

UINT CListCtrl::GetSelectedCount() const
{
    return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0));
}

int CListCtrl::GetNextItem(int item, int flags) const
{
    // The LVNI_ flags go in the low word; item -1 starts the search before the first item.
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(item), MAKELPARAM(flags, 0)));
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const
{
    // Stores the index plus one, so -1 (no selection) becomes a null POSITION. Example: with items
    // 2 and 5 selected the position is 3; GetNextSelectedItem returns 2 and sets 6, then returns 5
    // and sets 0, which ends the walk.
    return reinterpret_cast<POSITION>(static_cast<INT_PTR>(1 + GetNextItem(-1, LVNI_SELECTED)));
}

int CListCtrl::GetNextSelectedItem(POSITION& position) const
{
    int current = static_cast<int>(reinterpret_cast<INT_PTR>(position)) - 1;
    position = reinterpret_cast<POSITION>(static_cast<INT_PTR>(1 + GetNextItem(current, LVNI_SELECTED)));
    return current;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask)
{
    LVITEMW info = {};
    info.state = state;
    info.stateMask = mask;
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                                            reinterpret_cast<LPARAM>(&info)));
}

UINT CListCtrl::GetItemState(int item, UINT mask) const
{
    return static_cast<UINT>(::SendMessageW(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
}

BOOL CListCtrl::DeleteAllItems() { return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0)); }

DWORD CListCtrl::SetExtendedStyle(DWORD extendedStyle)
{
    return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, extendedStyle));
}

DWORD CListCtrl::GetExtendedStyle() const
{
    return static_cast<DWORD>(::SendMessageW(m_hWnd, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}

// ---- CProgressCtrl ---------------------------------------------------------------------
void CProgressCtrl::SetRange(short lower, short upper)
{
    ::SendMessageW(m_hWnd, PBM_SETRANGE, 0, MAKELPARAM(lower, upper));
}

// Unlike SetRange, which packs two 16-bit bounds into one LPARAM, this passes each bound in its
// own parameter.
void CProgressCtrl::SetRange32(int lower, int upper) { ::SendMessageW(m_hWnd, PBM_SETRANGE32, lower, upper); }

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    // PBM_GETRANGE fills both bounds of PBRANGE in one call.
    PBRANGE range = {};
    ::SendMessageW(m_hWnd, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    lower = range.iLow;
    upper = range.iHigh;
}

int CProgressCtrl::SetPos(int position)
{
    return static_cast<int>(::SendMessageW(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(position), 0));
}

int CProgressCtrl::GetPos() const { return static_cast<int>(::SendMessageW(m_hWnd, PBM_GETPOS, 0, 0)); }

// Returns the position before the move, as PBM_DELTAPOS does.
int CProgressCtrl::OffsetPos(int delta)
{
    return static_cast<int>(::SendMessageW(m_hWnd, PBM_DELTAPOS, static_cast<WPARAM>(delta), 0));
}

int CProgressCtrl::SetStep(int step)
{
    return static_cast<int>(::SendMessageW(m_hWnd, PBM_SETSTEP, static_cast<WPARAM>(step), 0));
}

// Advances by the amount given to SetStep and returns the previous position.
int CProgressCtrl::StepIt() { return static_cast<int>(::SendMessageW(m_hWnd, PBM_STEPIT, 0, 0)); }
