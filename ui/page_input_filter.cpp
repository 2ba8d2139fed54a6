/*
 * Decides which messages a wizard page swallows before dialog processing; the tests run in order,
 * so a key-down of Enter, Escape or Space is consumed before the wParam switch.
 */
#include "page_input_filter.h"

bool IsPageInputConsumed(const MSG* msg, bool arrowKeys)
{
    if (!msg)
        return false;
    if (msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE || msg->wParam == VK_SPACE))
        return true;
    if (msg->lParam == 0x2000)
        return true;
    switch (msg->wParam) {
    case VK_F4:
    case VK_SPACE:
    case VK_SUBTRACT:
    case VK_INSERT:
    case VK_CANCEL:
        return true;
    case VK_UP:
    case VK_DOWN:
        return arrowKeys;
    default:
        return false;
    }
}
