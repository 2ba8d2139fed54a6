// Input as a user gives it (the pointer moves, buttons and keys go down and up through the
// system's input queue) and pictures of windows as the screen shows them.
#include "driver.h"

#include "base/bounded_text.h"

#include <cwchar>

namespace {

// True only when the system accepted every event in the array: SendInput returns how many events
// it inserted, so a partial insertion also counts as failure.
bool SendInputs(INPUT* inputs, UINT count)
{
    return SendInput(count, inputs, sizeof(INPUT)) == count;
}

// Builds one keyboard event for a virtual key and fills in the matching scan code as well, so a
// program that reads either field sees the same key. A true up gives the release event; false
// gives the press.
INPUT KeyInput(WORD key, bool up)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// Builds one mouse event that carries only the given flags. The position fields stay zero, so the
// button acts wherever the pointer already is.
INPUT MouseInput(DWORD flags)
{
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    return input;
}

struct KeyName {
    const wchar_t* name;
    WORD key;
};

// The names PressKey accepts, compared without regard to case. A name not in this table makes
// PressKey fail without sending anything.
const KeyName kKeys[] = {
    {L"escape", VK_ESCAPE}, {L"enter", VK_RETURN}, {L"space", VK_SPACE}, {L"tab", VK_TAB},
    {L"up", VK_UP},         {L"down", VK_DOWN},    {L"f4", VK_F4},       {L"subtract", VK_SUBTRACT},
};

// Writes an uncompressed 24-bit bitmap: the file header, then the info header, then the rows
// exactly as given. rowBytes must already include the padding to four bytes. For example, width
// 101 and height 50 give 304-byte rows and 15200 image bytes, stored after the two headers.
bool WriteBitmapFile(const wchar_t* path, int width, int height, const BYTE* rows, DWORD rowBytes)
{
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + imageBytes;
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;  // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = imageBytes;
    // CREATE_ALWAYS replaces any file already at path, and the file is not shared while it is
    // open.
    HANDLE handle = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool ok = WriteFile(handle, &file, sizeof(file), &written, nullptr) && written == sizeof(file) &&
              WriteFile(handle, &info, sizeof(info), &written, nullptr) && written == sizeof(info) &&
              WriteFile(handle, rows, imageBytes, &written, nullptr) && written == imageBytes;
    // A failed close also counts as failure, so true means every write and the close succeeded.
    if (!CloseHandle(handle))
        ok = false;
    return ok;
}

}  // namespace

// Foreground changes happen asynchronously, so after the request this polls up to 50 times, 10 ms
// apart (about half a second). The result of SetForegroundWindow is ignored; only the foreground
// window at the end decides the answer.
bool BringToFront(HWND window)
{
    if (!window)
        return false;
    if (GetForegroundWindow() == window)
        return true;
    SetForegroundWindow(window);
    for (int tries = 0; tries < 50 && GetForegroundWindow() != window; ++tries)
        Sleep(10);
    return GetForegroundWindow() == window;
}

// True once the system reports the pointer at `screen` (a busy machine takes its time).
bool PointerArrived(POINT screen)
{
    // Up to 100 checks 10 ms apart, about one second, before giving up.
    for (int tries = 0; tries < 100; ++tries) {
        POINT now = {};
        if (GetCursorPos(&now) && now.x == screen.x && now.y == screen.y)
            return true;
        Sleep(10);
    }
    return false;
}

// Moves the pointer, then sends the click as one batch so that no other input falls between its
// parts. With withControl the batch is Control down, button down, button up, Control up, which is
// the four events the array holds.
bool ClickAt(POINT screen, bool withControl)
{
    if (!SetCursorPos(screen.x, screen.y))
        return false;
    // The result is not used: after this wait the click is sent whether or not the pointer was
    // seen to arrive.
    PointerArrived(screen);
    Sleep(30);  // let the move reach the window before the button goes down
    INPUT inputs[4] = {};
    UINT count = 0;
    if (withControl)
        inputs[count++] = KeyInput(VK_CONTROL, false);
    inputs[count++] = MouseInput(MOUSEEVENTF_LEFTDOWN);
    inputs[count++] = MouseInput(MOUSEEVENTF_LEFTUP);
    if (withControl)
        inputs[count++] = KeyInput(VK_CONTROL, true);
    return SendInputs(inputs, count);
}

bool ClickWindowCentre(HWND window)
{
    RECT rect = {};
    if (!GetWindowRect(window, &rect))
        return false;
    // A window that still moves (a page being placed) is waited for until it stands still.
    for (int tries = 0; tries < 20; ++tries) {
        Sleep(25);
        RECT again = {};
        if (!GetWindowRect(window, &again))
            return false;
        if (EqualRect(&again, &rect))
            break;
        rect = again;
    }
    // The rectangle is compared up to 20 times, 25 ms apart; if it is still moving after that, the
    // last one read is used. For example, left 100, right 500, top 200 and bottom 400 give the
    // centre (300, 300) in screen coordinates.
    POINT centre = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    // A window just shown may not yet be the one at its centre on a busy machine: wait a while
    // for it, then click in any case (a window covered on purpose is clicked through the cover).
    for (int tries = 0; tries < 100 && WindowFromPoint(centre) != window; ++tries)
        Sleep(10);
    return ClickAt(centre, false);
}

// Takes a name from kKeys, optionally after an "alt+" prefix in any case. For example, "Alt+F4"
// sends Alt down, F4 down, F4 up and Alt up as one batch.
bool PressKey(const wchar_t* name)
{
    bool alt = false;
    if (_wcsnicmp(name, L"alt+", 4) == 0) {
        alt = true;
        name += 4;
    }
    WORD key = 0;
    // If no entry matches, key stays 0 and the call fails.
    for (const KeyName& entry : kKeys) {
        if (_wcsicmp(entry.name, name) == 0)
            key = entry.key;
    }
    if (key == 0)
        return false;
    INPUT inputs[4] = {};
    UINT count = 0;
    if (alt)
        inputs[count++] = KeyInput(VK_MENU, false);
    inputs[count++] = KeyInput(key, false);
    inputs[count++] = KeyInput(key, true);
    if (alt)
        inputs[count++] = KeyInput(VK_MENU, true);
    return SendInputs(inputs, count);
}

// Copies what the screen shows inside the window's rectangle, including anything that covers it,
// into a memory bitmap. It converts that bitmap to 24-bit bottom-up rows and saves them with
// WriteBitmapFile. width and height receive the rectangle's size.
bool SaveWindowPicture(HWND window, const wchar_t* path, int* width, int* height)
{
    RECT rect = {};
    if (!GetWindowRect(window, &rect))
        return false;
    int w = rect.right - rect.left;
    int h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    if (!screen)
        return false;
    bool ok = false;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    if (memory && bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        // The previous bitmap is selected back afterwards, so the captured bitmap is no longer
        // selected when GetDIBits reads it and when it is deleted.
        ok = BitBlt(memory, 0, 0, w, h, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT) != FALSE;
        SelectObject(memory, previous);
    }
    if (ok) {
        // Each row is padded to a multiple of four bytes: width 101 gives 303 bytes, rounded up to
        // 304.
        DWORD rowBytes = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
        BYTE* rows = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, rowBytes * static_cast<DWORD>(h)));
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        // Only a GetDIBits that reports all h rows copied leads to the file being written.
        ok = rows && GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), rows, &info, DIB_RGB_COLORS) == h &&
             WriteBitmapFile(path, w, h, rows, rowBytes);
        if (rows)
            HeapFree(GetProcessHeap(), 0, rows);
    }
    // These objects are released whether or not the capture succeeded.
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    *width = w;
    *height = h;
    return ok;
}
