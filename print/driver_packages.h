// The suite's driver packages: uninstalled from the driver store through the driver-package
// library (DIFxAPI) that the suite keeps in its program folder, and the OEM INF copies of the
// suite's INF files removed from the Windows INF folder. Run on the worker thread; nothing is
// shown, failures are at most traced and never stop the uninstall. `mayShowWindow` false (a
// program without windows, where no one may answer one, as in session 0): the library is asked
// to show nothing either (DRIVER_PACKAGE_SILENT besides DRIVER_PACKAGE_FORCE).
#pragma once

#include "base/outcome.h"
#include "setup/setup_description.h"

// Each package step counts the packages uninstalled, and names the first one the library kept
// (with its answer), or the library itself when it did not load while packages were listed.

// Uninstalls the printer driver packages listed in the setup description, except those whose
// INF entry contains "EWS" in any letter case and those whose INF file is missing.
Outcome UninstallPrinterDriverPackages(bool mayShowWindow = true);

// Uninstalls the fax driver package (the INF entry with the attribute value "FAX"), whether or
// not its INF file is there; does nothing without such an entry.
Outcome UninstallFaxDriverPackage(bool mayShowWindow = true);

// Uninstalls the scanner driver packages (each listed INF once, with "%Systembit%" read as
// "x64"), pausing 200 ms after each; does nothing unless ScannerFlag is exactly "1".
Outcome UninstallScannerDriverPackages(bool mayShowWindow = true);

// The code of DeleteOemInfFiles' outcome; its kind counts the copies removed and names the
// first that stayed.
enum : int {
    kOemInfScanComplete = 0,
    kOemInfFolderUnavailable = 2,  // the Windows directory could not be read
    kOemInfNothingToDo = 3,        // an empty key or value, or no OEM INF file in the INF folder
};

// Removes every OEM INF copy in the Windows INF folder in which one of the sections that name
// the suite's models gives `key` the value `expectedValue` (case-sensitive): through SetupUninstallOEMInfW, or on Windows 2000 by
// deleting the file and its precompiled twin.
Outcome DeleteOemInfFiles(const wchar_t* key, const wchar_t* expectedValue);

// The suite's driver packages (printer, fax and, with the scanner, scanner INF entries) that the
// driver store still holds, asked of the suite's driver-package library: each item's text is
// the INF path, its attribute the store's path. False when the library cannot be loaded (it
// went with the program folder): the store could not be asked.
bool FindSuitePackagesInStore(SetupItemList& inStore);
