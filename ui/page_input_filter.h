// The wizard pages' input filter: the keys that would press a default button, end a page or
// close the wizard never reach the confirmation and progress pages.
#pragma once

#include <windows.h>

// True when a page's PreTranslateMessage is to consume msg: a key-down of Enter, Escape or
// Space; a message whose lParam is exactly 0x2000; a message of any kind whose wParam is F4,
// Space, numeric-keypad minus, Insert or Ctrl+Break (which stops Alt+F4, Alt+Space and
// Alt+minus, all arriving as WM_SYSKEYDOWN). With arrowKeys, wParam Up and Down are consumed
// too, so that the keyboard cannot move a list's selection.
bool IsPageInputConsumed(const MSG* msg, bool arrowKeys);
