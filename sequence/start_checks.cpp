/*
 * Answers the questions asked before an uninstall starts, from the spooler's job counts, the setup
 * description's scanner entries and the process list. ChooseSinglePrinter completes a request
 * whose printer name is already set, and its sharing count decides in RemoveSinglePrinter whether
 * the driver's devices go.
 */
#include "sequence/start_checks.h"

#include "app/suite_values.h"
#include "base/bounded_text.h"
#include "base/processes.h"
#include "base/trace.h"
#include "setup/setup_description.h"

#include <cwchar>

bool IsPrinterInUse(const RunRequest& request, const SuitePrinterList& printers)
{
    // Any mode flag other than 1 checks only the named queue; an empty name counts 0 jobs, so it
    // is not in use.
    if (request.modeFlag != 1)
        return CountPrinterJobs(request.printerName) != 0;
    for (const SuitePrinter& printer : printers) {
        if (CountPrinterJobs(printer.printerName) != 0)
            return true;
    }
    return false;
}

bool IsScannerProgramRunning()
{
    if (!SuiteHasScanner())
        return false;
    wchar_t scanProgram[260] = {};
    QueryNodeText(kSetupScanProgramPath, scanProgram);
    const wchar_t* fileName = FileNamePart(scanProgram);
    Trace(fileName);
    DWORD scanProcess = 0;
    return IsTwainMutexPresent() || FindProcessByName(fileName, 0, scanProcess);
}

bool IsTwainMutexPresent()
{
    wchar_t name[260] = {};
    QueryNodeText(kSetupTwainMutexPath, name);
    if (name[0] == L'\0')
        return false;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    // A mutex made by another account may refuse this one (access denied): it exists all the
    // same, and so does the scanner program that holds it.
    DWORD error = GetLastError();
    bool present = error == ERROR_ALREADY_EXISTS || (mutex == nullptr && error == ERROR_ACCESS_DENIED);
    if (mutex)
        CloseHandle(mutex);
    return present;
}

void ChooseSinglePrinter(const SuitePrinterList& printers, RunRequest& request)
{
    for (const SuitePrinter& printer : printers) {
        if (wcscmp(printer.printerName, request.printerName) == 0) {
            CopyText(request.driverName, printer.driverName);
            break;
        }
    }
    // Example: three listed queues, two on the chosen driver, give 2; an unlisted name keeps the
    // old driver name, which may count 0.
    int sharing = 0;
    for (const SuitePrinter& printer : printers) {
        if (wcscmp(printer.driverName, request.driverName) == 0)
            ++sharing;
    }
    request.sharingCount = sharing;
}
