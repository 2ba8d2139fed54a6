// The benchmark's yardstick: the smallest program of ours that shows what the wizard's first
// page shows (one dialog with a list view and three buttons, common controls initialised).
// Start-up time and working set of the uninstaller are measured against it.
#include <windows.h>
#include <commctrl.h>

#include "baseline_ids.h"

namespace {

INT_PTR CALLBACK BaselineDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        HWND list = GetDlgItem(dialog, IDC_BASELINE_LIST);
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = 210;
        column.pszText = const_cast<wchar_t*>(L"Printer");
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        column.cx = 140;
        column.pszText = const_cast<wchar_t*>(L"Port");
        SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
        SetFocus(list);
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDC_BASELINE_THIRD) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    if (!InitCommonControlsEx(&controls))
        return 1;
    INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_BASELINE), nullptr, &BaselineDialog, 0);
    return result == -1 ? 1 : 0;
}
