// What is asked before an uninstall starts, by the wizard's confirmation page and by the console
// program alike: whether a queue that the run would remove still holds print jobs, whether the
// suite's scanner program runs, and the run request for one chosen printer.
#pragma once

#include "print/printer_queues.h"  // SuitePrinterList
#include "ui/wizard_state.h"       // RunRequest

// True when a queue the run would remove holds jobs: in single-printer mode (mode flag not 1)
// the chosen queue only; otherwise every listed queue, in list order, up to the first busy one.
bool IsPrinterInUse(const RunRequest& request, const SuitePrinterList& printers);

// True when the suite has a scanner and its scanner program runs: the TwainMutex of the setup
// description exists, or a process runs under the file name of its pushexe. The file name is
// traced. Always false for a suite without scanner.
bool IsScannerProgramRunning();

// True when the setup description names a TwainMutex and a mutex of that name exists, also
// when it cannot be opened from here (access denied).
bool IsTwainMutexPresent();

// The single-printer request for request.printerName, already set: the driver of the first
// listed queue of that name (kept as it was when none is listed), and the number of listed
// queues on that driver, the chosen one included. The mode flag is not touched.
void ChooseSinglePrinter(const SuitePrinterList& printers, RunRequest& request);
