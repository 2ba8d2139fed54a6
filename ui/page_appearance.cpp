/*
 * Helpers the wizard pages share: localized control texts, placing a page in its host, and
 * painting a stretched background picture.
 */
#include "page_appearance.h"

#include "app/constants.h"
#include "app/suite_values.h"

void ApplyControlTexts(const ControlText* table, int count)
{
    // A null table sets nothing, whatever count says.
    for (int index = 0; table && index < count; ++index) {
        CString text;
        if (!text.LoadString(table[index].stringId))
            text = kControlTextFallback;
        text.Replace(kTitlePlaceholder, SuiteTitle);
        table[index].control->SetWindowText(text);
    }
}

void ShowPageInHost(CWnd* host, CWnd* page)
{
    CRect pageRect;
    page->GetClientRect(&pageRect);
    CRect hostRect;
    host->GetClientRect(&hostRect);
    if (pageRect != hostRect) {
        CRect frame(pageRect);
        // Turns the page's client size into a window size for the host, using the host's styles
        // and no menu; if that fails the host keeps its size.
        if (::AdjustWindowRectEx(&frame, host->GetStyle(), FALSE, host->GetExStyle()))
            host->SetWindowPos(nullptr, 0, 0, frame.Width(), frame.Height(), SWP_NOMOVE | SWP_NOZORDER);
    }
    // GetClientRect gives a rectangle at 0,0, so the page moves to its parent's client origin and
    // keeps its own size.
    page->MoveWindow(&pageRect, TRUE);
    page->ShowWindow(SW_SHOW);
    page->SetFocus();
}

BOOL PaintPageBackground(CDC* target, CWnd* page, CBitmap& bitmap)
{
    CRect client;
    page->GetClientRect(&client);
    BITMAP picture = {};
    if (!bitmap.GetBitmap(&picture)) {
        target->FillSolidRect(&client, GetSysColor(COLOR_3DFACE));
        return TRUE;
    }
    CDC source;
    if (!source.CreateCompatibleDC(target))
        return TRUE;
    HGDIOBJ previous = source.SelectObject(bitmap.m_hObject);
    if (!previous)
        return TRUE;
    target->StretchBlt(0, 0, client.Width(), client.Height(), &source, 0, 0, picture.bmWidth, picture.bmHeight,
                       SRCCOPY);
    source.SelectObject(previous);
    source.DeleteDC();
    return TRUE;
}
