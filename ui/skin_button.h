// The wizard's bitmap button: an owner-drawn button that paints one of its state pictures
// (normal, pressed, hover, focus, disabled, optionally through a mask) with its caption on
// top, tracks hovering and pressing itself, and keeps its own check state for check boxes
// and radio buttons.
#pragma once

#include "platform/mfc/mfc.h"

// Sent to the other members of a radio button's group when it becomes checked: the
// receiver clears its checked flag and repaints.
constexpr UINT WM_SKIN_UNCHECK = WM_USER + 256;  // 1280

class SkinButton : public CButton {
    DECLARE_DYNAMIC(SkinButton)
public:
    enum CheckType : int {
        kPushButton = 0,
        kCheckBox = 2,
        kRadioButton = 4,
    };
    enum Placement : int {
        kPlaceCopy = 0,     // natural size, from the top-left corner
        kPlaceStretch = 1,  // stretched over the button
        kPlaceTile = 2,     // repeated from the top-left corner, clipped at the edges
    };

    SkinButton();

    // Loads the wizard's button pictures from the current resource module: normal 149,
    // pressed 150, hover 151, disabled 152; no mask and no focus picture; no border,
    // stretched. The pages name their own ids in the call, but every skinned button of the
    // wizard wears the same pictures, so the arguments are not used.
    void LoadSkin(UINT normalId = 0, UINT pressedId = 0, UINT hoverId = 0, UINT disabledId = 0);

    // The tooltip control that receives the button's mouse messages (null: none).
    void SetTooltip(HWND tooltip) { m_tooltip = tooltip; }

    void DrawItem(LPDRAWITEMSTRUCT drawItem) override;

    // State pictures; an empty one is not painted.
    CBitmap m_normalBitmap;
    CBitmap m_pressedBitmap;
    CBitmap m_disabledBitmap;
    CBitmap m_maskBitmap;  // white where the background shows through
    CBitmap m_hoverBitmap;
    CBitmap m_focusBitmap;

    int m_checkType;        // CheckType, read from the style when the button is attached
    bool m_checked;
    bool m_hovering;        // the pointer is over the button and leave-tracking is armed
    bool m_pressTracking;   // the left button went down here and the capture is still ours
    bool m_pressed;         // pressed look: pushed (ODS_SELECTED) or checked; set by each drawing
    bool m_border;          // draw a 3-D edge around the picture
    int m_borderWidth;      // inset of the focus rectangle and of the caption
    int m_placement;        // Placement
    COLORREF m_textColour;
    HWND m_tooltip;

protected:
    void PreSubclassWindow() override;

    afx_msg LRESULT OnSetCheck(WPARAM check, LPARAM);
    afx_msg LRESULT OnGetCheck(WPARAM, LPARAM);
    afx_msg LRESULT OnSkinUncheck(WPARAM, LPARAM);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    afx_msg void OnCaptureChanged(CWnd* window);
    afx_msg void OnKillFocus(CWnd* newWindow);
    afx_msg void OnKeyUp(UINT key, UINT repeatCount, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    void RelayToTooltip(UINT message, WPARAM wParam, LPARAM lParam, CPoint point);
    // What a release over the button (or the space key) does to a check box or radio button.
    void ApplyReleaseToCheck();
    void EndPress();
    // Paints one state picture over rect, or the 3-D face colour when the picture is empty.
    void PaintFace(CDC& dc, const CBitmap& bitmap, const CRect& rect);
    void PaintBitmap(CDC& dc, const CBitmap& bitmap, const CRect& rect);
};
