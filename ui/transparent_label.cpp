/*
 * Colours a static control through its reflected WM_CTLCOLORSTATIC. A transparent label gets a
 * hollow brush and a transparent background mode; any other colour is set on the DC.
 */
#include "transparent_label.h"

IMPLEMENT_DYNAMIC(TransparentLabel, CStatic)

BEGIN_MESSAGE_MAP(TransparentLabel, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

TransparentLabel::TransparentLabel(COLORREF textColour, COLORREF backgroundColour)
    : m_textColour(textColour), m_backgroundColour(backgroundColour)
{
}

HBRUSH TransparentLabel::CtlColor(CDC* dc, UINT)
{
    m_brush.DeleteObject();
    if (!dc)
        return nullptr;
    if (m_backgroundColour == kTransparentBackground) {
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(::GetStockObject(HOLLOW_BRUSH));
    }
    // Only this branch applies m_textColour.
    dc->SetBkColor(m_backgroundColour);
    dc->SetTextColor(m_textColour);
    // No brush: the dialog's own background brush applies.
    return nullptr;
}
