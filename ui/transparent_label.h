// A label with its own text and background colours; the background colour
// kTransparentBackground lets the page's picture show through behind the text.
#pragma once

#include "platform/mfc/mfc.h"

class TransparentLabel : public CStatic {
    DECLARE_DYNAMIC(TransparentLabel)
public:
    static constexpr COLORREF kTransparentBackground = 0xFFFFFFFF;  // -1

    TransparentLabel(COLORREF textColour, COLORREF backgroundColour);

    COLORREF m_textColour;
    COLORREF m_backgroundColour;
    CBrush m_brush;

protected:
    // The parent's WM_CTLCOLORSTATIC, reflected here.
    afx_msg HBRUSH CtlColor(CDC* dc, UINT controlType);
    DECLARE_MESSAGE_MAP()
};
