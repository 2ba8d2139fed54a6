// What every wizard page does to look the part: fill its controls with localized texts,
// take its place in the host window, load its pictures from the right resource library and
// paint its background picture.
#pragma once

#include "app/environment_probe.h"
#include "platform/mfc/mfc.h"

// One control and the string-table entry that becomes its text.
struct ControlText {
    CWnd* control;
    UINT stringId;
};

// Sets each control's text from the current resource module's string table (the fixed
// fallback text when the entry is missing), with the title placeholder replaced by the
// suite's title. No other escape processing.
void ApplyControlTexts(const ControlText* table, int count);

template <size_t N> inline void ApplyControlTexts(const ControlText (&table)[N])
{
    ApplyControlTexts(table, static_cast<int>(N));
}

// Sizes the host so that its client area is the page's size (when it is not already), then
// places the page over the host's client area, shows it and gives it the keyboard focus.
void ShowPageInHost(CWnd* host, CWnd* page);

// Runs a page's picture loading with the driver resource library as the current resource
// module (when the pictures come from there), then makes the language library current again,
// whether or not the switch was made; that handle is null when no language library was
// loaded.
template <class Action> void LoadPageBitmaps(const ResourceLibraries& libraries, Action&& action)
{
    if (libraries.driverResourceFlag)
        AfxSetResourceHandle(libraries.driverLibrary);
    action();
    AfxSetResourceHandle(libraries.languageLibrary);
}

// A page's WM_ERASEBKGND: the bitmap stretched over the page's whole client area (the
// target's stretch mode as it is). An empty bitmap leaves the 3-D face colour. TRUE always.
BOOL PaintPageBackground(CDC* target, CWnd* page, CBitmap& bitmap);
