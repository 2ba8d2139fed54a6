// The uninstall itself, on the worker thread that the progress page starts: the whole suite
// in a fixed order of steps with fixed waits, or the one chosen printer. The worker touches no
// window: it only posts WM_UNINSTALL_PROGRESS to the page.
#pragma once

#include <windows.h>

#include "base/outcome.h"
#include "ui/wizard_state.h"  // WorkerContext, WM_UNINSTALL_PROGRESS

// Thread procedure. The parameter is the progress page's WorkerContext (part of the page
// object); returns 0 after posting the finished report as its last act.
DWORD WINAPI UninstallWorker(LPVOID workerContext);

// The full-uninstall frame (reports 5 ... 100); returns 1. Every step's outcome goes into the
// context's list when it keeps one, under the step's name, in the order the steps run.
int RunFullUninstall(WorkerContext& context);

// The main step list (reports 20 to 75); returns 0. Keeps its steps' outcomes as above.
int RunRemovalSteps(WorkerContext& context);

// Marks the USB printing devices of every model (and their fax twins) for reinstallation;
// counts the devices marked.
Outcome MarkModelUsbPrintDevices(const WorkerContext& context);

// Every user profile of the machine's profile list (service accounts aside), whoever runs the
// uninstaller: the scan tool's desktop shortcuts of every model (with the scanner) and the
// suite's key under the user's Software, in the hive Windows holds loaded for a logged-on user
// or in the profile's NTUSER.DAT loaded for the run; a hive that cannot be loaded is traced.
// Counts the shortcuts and keys deleted, and names the first that stayed.
Outcome CleanEveryUserProfile(const SuiteModelList& models, bool scanner);
