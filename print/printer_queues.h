// The suite's printer queues: local queues whose printer driver is one of the suite's models
// (or a model's fax driver). Listing and the job count serve the confirmation page; the two
// removal operations run on the worker thread. Every operation opens and closes its own
// printer handles.
#pragma once

#include "app/environment_probe.h"  // SuiteModelList
#include "base/outcome.h"
#include "ui/wizard_state.h"         // ProgressTarget

#include <windows.h>

#include <vector>

// One listed queue, copied from the spooler's PRINTER_INFO_2 (each field cut to fit).
struct SuitePrinter {
    wchar_t printerName[260];
    wchar_t portName[256];
    wchar_t driverName[256];
};
using SuitePrinterList = std::vector<SuitePrinter>;

// Appends, in enumeration order, every local queue that opens and whose driver name begins
// with a model's name; a queue is appended once for each model it begins with.
void ListSuitePrinters(const SuiteModelList& models, SuitePrinterList& printers);

// The number of jobs in the named queue: 0 when it is idle and whenever it cannot be found
// out (empty name, name longer than 255 characters, a failing spooler call).
DWORD CountPrinterJobs(const wchar_t* printerName);

// Deletes every local queue whose driver name begins with a (non-empty) model's name, as the
// listing has it, or equals the fax driver of the setup description paired with a model, and
// asks the spooler to delete that driver; queues on a WSD port first go through the
// printer-UI command (with its quiet switch, /q, unless `mayShowWindow`: a program without
// windows, where no one may answer one). Not removed: a queue the spooler refused to delete, or
// every queue when the spooler could not list them (stopped, or not answering).
Outcome RemoveSuitePrinterQueues(const SuiteModelList& models, bool mayShowWindow = true);

// Removes the one chosen queue and marks every model's USB printing devices for reinstall;
// the chosen driver's flagged devices are removed when no other listed queue uses that driver
// (sharingCount 1) and the suite has a scanner. Posts progress 5, 20, 50, 80 and 100 to
// progressTarget (the progress page, or the waiting thread of a program without windows).
// The printer-UI command runs with its quiet switch unless `mayShowWindow`. Its code is always 1
// (whatever became of the queue); its kind says what: removed (also by the printer-UI command),
// nothing there, or not removed with the spooler's error (a name cut to fit is not used, and
// counts as not removed).
constexpr int kSinglePrinterRan = 1;
Outcome RemoveSinglePrinter(const ProgressTarget& progressTarget, const SuiteModelList& models,
                            const wchar_t* printerName, const wchar_t* driverName, int sharingCount,
                            bool mayShowWindow = true);
