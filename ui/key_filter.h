// Input filters that come with the skinned controls, for a control that must not react to
// the keyboard or to double clicks: its PreTranslateMessage treats Enter key-downs and every
// key-up as handled, and its window procedure swallows key-downs, key-ups and double clicks
// and passes every other message on. A page subclasses the control with it (SubclassWindow
// or DDX_Control), or calls the two tests from its own overrides.
#pragma once

#include "platform/mfc/mfc.h"

class KeyFilter : public CWnd {
    DECLARE_DYNAMIC(KeyFilter)
public:
    // TRUE for the messages that the pre-filter treats as handled.
    static BOOL IsFilteredMessage(const MSG* msg);
    // TRUE for the messages that the window procedure swallows.
    static BOOL IsSwallowedMessage(UINT message);

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
