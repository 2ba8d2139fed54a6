/*
 * Two static tests decide which messages get dropped, and the overrides apply them.
 * PreTranslateMessage answers TRUE so filtered messages are never dispatched, and WindowProc
 * returns 0 for swallowed messages without default handling.
 */
#include "key_filter.h"

IMPLEMENT_DYNAMIC(KeyFilter, CWnd)

BOOL KeyFilter::IsFilteredMessage(const MSG* msg)
{
    if (!msg)
        return FALSE;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN)
        return TRUE;
    return msg->message == WM_KEYUP;
}

BOOL KeyFilter::IsSwallowedMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_LBUTTONDBLCLK;
}

BOOL KeyFilter::PreTranslateMessage(MSG* msg)
{
    if (IsFilteredMessage(msg))
        return TRUE;
    return CWnd::PreTranslateMessage(msg);
}

LRESULT KeyFilter::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsSwallowedMessage(message))
        return 0;
    return CWnd::WindowProc(message, wParam, lParam);
}
