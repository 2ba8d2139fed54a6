/*
 * Adds and removes printer drivers and local print queues through winspool. QueueExists serves
 * tests and also confirms a queue just added. Failures come back as text naming the object, with
 * the GetLastError code.
 */
#include "test_queues.h"

#include "platform_state.h"

#include <windows.h>

#include <winspool.h>

bool QueueExists(const std::wstring& name)
{
    HANDLE printer = nullptr;
    // Null defaults ask for the default access; any failure to open counts as no queue.
    if (!OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &printer, nullptr))
        return false;
    ClosePrinter(printer);
    return true;
}

std::string AddTestPrinterDriver(const std::wstring& name, const std::wstring (&files)[3])
{
    DRIVER_INFO_3W driver = {};
    driver.cVersion = 3;
    driver.pName = const_cast<wchar_t*>(name.c_str());
    // The environment is always "Windows x64"; APD_COPY_NEW_FILES has the spooler copy the three
    // files into its driver folder.
    driver.pEnvironment = const_cast<wchar_t*>(L"Windows x64");
    driver.pDriverPath = const_cast<wchar_t*>(files[0].c_str());
    driver.pDataFile = const_cast<wchar_t*>(files[1].c_str());
    driver.pConfigFile = const_cast<wchar_t*>(files[2].c_str());
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&driver), APD_COPY_NEW_FILES))
        return Narrow(name) + " error " + std::to_string(GetLastError());
    return "";
}

std::string AddTestQueue(const std::wstring& name, const std::wstring& driver, const std::wstring& port)
{
    PRINTER_INFO_2W info = {};
    info.pPrinterName = const_cast<wchar_t*>(name.c_str());
    info.pPortName = const_cast<wchar_t*>(port.c_str());
    info.pDriverName = const_cast<wchar_t*>(driver.c_str());
    info.pPrintProcessor = const_cast<wchar_t*>(L"winprint");
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (!printer)
        return Narrow(name) + " error " + std::to_string(GetLastError());
    ClosePrinter(printer);
    // The handle from AddPrinterW is closed first, then the queue must open again by name for
    // success.
    return QueueExists(name) ? "" : Narrow(name) + " added but does not open";
}

void DeleteTestQueue(const std::wstring& name)
{
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    // Full access is asked because DeletePrinter needs it; a queue that does not open with it
    // stays, and nothing is reported.
    if (OpenPrinterW(const_cast<wchar_t*>(name.c_str()), &printer, &access)) {
        DeletePrinter(printer);
        ClosePrinter(printer);
    }
}
