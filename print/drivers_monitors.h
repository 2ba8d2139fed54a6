// The suite's printer drivers, port monitors and driver files, removed in one pass of the full
// uninstall, with the print spooler stopped and started around the deletion of the files.
#pragma once

#include "app/environment_probe.h"  // SuiteModelList
#include "base/outcome.h"

#include <windows.h>

// Deletes the printer drivers of every model of the setup description (each model's fax
// driver first), then its TCP port monitor and its language monitor, while the spooler runs;
// stops the spooler, deletes the driver files that the setup description lists for the running
// Windows family, and starts the spooler again. A spooler found stopped is only started; one
// found in any other state is left alone, and nothing is deleted. The single deletions are not
// checked: what cannot be deleted stays. The stop and the start are each waited for at most
// 10 s, reading the status again after a tenth of the service's wait hint (1 s to 10 s); a
// spooler that has not stopped in time is treated like one whose status is lost: no driver
// file is deleted and it is not started.
// Its code: 1 when the driver files were deleted or the spooler was started and seen running;
// 0 when a service call was refused or nothing could be done. Its kind counts the drivers,
// monitors and files deleted, and names the first one that stayed (the spooler's error), or the
// spooler itself when it could not be reached or was not running.
constexpr int kPrintDriversPassRan = 1;
constexpr int kPrintDriversPassNotRan = 0;
Outcome RemovePrintDriversAndMonitors();

// Starts the print spooler when it is stopped (the queues can only be deleted through it) and
// waits for it as the driver pass does; true when it runs at the end. `error`: why not.
bool StartPrintSpoolerWhenStopped(DWORD& error);

// The spooler lists the local queues (no queue at all counts); false with its error when the
// call is refused, as Windows refuses it while the spooler service is stopped or hung.
bool PrintSpoolerAnswers(DWORD& error);

// The TCP and language port monitors the setup description names (empty when it names none).
void ReadSuiteMonitorNames(wchar_t* tcpMonitor, wchar_t* languageMonitor, size_t capacity);

// A driver of the suite as the queue pass takes it: its name begins with a (non-empty) model's
// name, or equals the fax driver the setup description pairs with a model.
bool IsSuitePrinterDriverName(const SuiteModelList& models, const wchar_t* driver);
