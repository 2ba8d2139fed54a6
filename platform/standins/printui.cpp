// The printer-UI library of a Wine prefix. Wine's PrintUIEntryW carries out no command; this
// one deletes the local queue that "/dl /n name" names and ignores every other command, so
// that a queue removed through "rundll32 printui.dll,PrintUIEntry" is really gone.
#include "printui_command.h"

#include <windows.h>
#include <winspool.h>

namespace {

// Capacity of the ANSI command line once widened.
constexpr int kCommandLineCapacity = 4096;

DWORD DeleteLocalPrinter(wchar_t* printerName)
{
    DWORD result = ERROR_SUCCESS;
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printerName, &printer, &access)) {
        result = GetLastError();
    } else {
        if (!DeletePrinter(printer))
            result = GetLastError();
        if (!ClosePrinter(printer) && result == ERROR_SUCCESS)
            result = GetLastError();
    }
    return result;
}

DWORD RunCommand(const wchar_t* commandLine)
{
    DWORD result = ERROR_NOT_SUPPORTED;
    PrintUiCommand command;
    if (!ParsePrintUiCommand(commandLine, &command))
        result = ERROR_INVALID_PARAMETER;
    else if (command.action == PrintUiAction::DeleteLocalPrinter)
        result = DeleteLocalPrinter(command.printerName);
    return result;
}

}  // namespace

extern "C" {

// rundll32's entry point shape (window, instance, command line, show state). The result is
// a Win32 error code, which rundll32 does not look at.
DWORD WINAPI PrintUIEntryW(HWND window, HINSTANCE instance, LPCWSTR commandLine, UINT show)
{
    return RunCommand(commandLine);
}

DWORD WINAPI PrintUIEntry(HWND window, HINSTANCE instance, LPCSTR commandLine, UINT show)
{
    DWORD result = ERROR_SUCCESS;
    wchar_t wide[kCommandLineCapacity] = {};
    // A command line too long for the buffer is refused whole, never cut.
    if (commandLine != nullptr && MultiByteToWideChar(CP_ACP, 0, commandLine, -1, wide, kCommandLineCapacity) == 0)
        result = GetLastError();
    else
        result = RunCommand(wide);
    return result;
}

}  // extern "C"
