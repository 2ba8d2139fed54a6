// The benchmark's yardstick: the smallest program of ours that shows what the wizard's first
// page shows (one dialog with a list view and three buttons, common controls initialised).
// Start-up time and working set of the uninstaller are measured against it.
//
// Built twice: bench-baseline-listing also lists the machine's local printer queues into its
// list view before the dialog shows, as the wizard's first page must (on Wine that runs the
// spooler's provider inside the process, a cost that no program showing the list escapes);
// bench-baseline leaves the list empty.
#include <windows.h>
#include <commctrl.h>
#ifdef BASELINE_LISTS_PRINTERS
#include <winspool.h>

#include <cstdlib>
#endif

#include "baseline_ids.h"

namespace {

#ifdef BASELINE_LISTS_PRINTERS
// Every local queue at level 2, its name and port into the list, in the spooler's order.
void ListPrinters(HWND list)
{
    DWORD needed = 0;
    DWORD returned = 0;
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return;
    BYTE* buffer = static_cast<BYTE*>(std::malloc(needed));
    if (buffer == nullptr)
        return;
    if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer, needed, &needed, &returned)) {
        const PRINTER_INFO_2W* queues = reinterpret_cast<const PRINTER_INFO_2W*>(buffer);
        for (DWORD i = 0; i < returned; ++i) {
            LVITEMW item = {};
            item.mask = LVIF_TEXT;
            item.pszText = queues[i].pPrinterName;
            int index = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
            if (index >= 0) {
                item.iItem = index;
                item.iSubItem = 1;
                item.pszText = queues[i].pPortName;
                SendMessageW(list, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item));
            }
        }
    }
    std::free(buffer);
}
#endif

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
#ifdef BASELINE_LISTS_PRINTERS
        ListPrinters(list);
#endif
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
