// Common controls of our MFC subset, bound to dialog items with DDX_Control:
// CButton (owner-draw through DrawItem), CStatic, CListCtrl and CProgressCtrl.
#pragma once

#include "afx_wnd.h"

#include <commctrl.h>

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    int GetCheck() const;
    void SetCheck(int check);
    UINT GetState() const;
    void SetState(BOOL highlight);
    UINT GetButtonStyle() const;
    void SetButtonStyle(UINT style, BOOL redraw = TRUE);

    // An owner-drawn button draws itself here (the parent's WM_DRAWITEM is reflected).
    virtual void DrawItem(LPDRAWITEMSTRUCT drawItem);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
};

// Position of a selected item for GetNextSelectedItem.
typedef struct __POSITION {}* POSITION;

class CListCtrl : public CWnd {
    DECLARE_DYNAMIC(CListCtrl)
public:
    int InsertColumn(int column, const wchar_t* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
    int InsertItem(int item, const wchar_t* text);  // index of the new item, -1 on failure
    BOOL SetItemText(int item, int subItem, const wchar_t* text);
    CString GetItemText(int item, int subItem) const;
    int GetItemText(int item, int subItem, wchar_t* text, int length) const;
    int GetItemCount() const;
    UINT GetSelectedCount() const;
    int GetNextItem(int item, int flags) const;
    POSITION GetFirstSelectedItemPosition() const;
    int GetNextSelectedItem(POSITION& position) const;
    BOOL SetItemState(int item, UINT state, UINT mask);
    UINT GetItemState(int item, UINT mask) const;
    BOOL DeleteAllItems();
    DWORD SetExtendedStyle(DWORD extendedStyle);  // the previous extended style
    DWORD GetExtendedStyle() const;
};

class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int position);  // the previous position
    int GetPos() const;
    int OffsetPos(int delta);
    int SetStep(int step);     // the previous step
    int StepIt();
};
