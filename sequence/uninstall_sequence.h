// The uninstall itself, on the worker thread that the progress page starts: the whole suite
// in a fixed order of steps with fixed waits, or the one chosen printer. The worker touches no
// window: it only posts WM_UNINSTALL_PROGRESS to the page.
#pragma once

#include <windows.h>

#include "ui/wizard_state.h"  // WorkerContext, WM_UNINSTALL_PROGRESS

// Thread procedure. The parameter is the progress page's WorkerContext (part of the page
// object); returns 0 after posting the finished report as its last act.
DWORD WINAPI UninstallWorker(LPVOID workerContext);

// The full-uninstall frame (reports 5 ... 100); returns 1.
int RunFullUninstall(WorkerContext& context);

// The main step list (reports 20 to 75); returns 0.
int RunRemovalSteps(WorkerContext& context);

// Marks the USB printing devices of every model (and their fax twins) for reinstallation.
void MarkModelUsbPrintDevices(const WorkerContext& context);
