// The still-image service and the suite's scanner components: the service is stopped (with
// the services that depend on it) before the scanner files go and started again afterwards;
// the TWAIN data sources listed in the setup description are deleted; the scanner entries of
// a model's software key are removed.
#pragma once

#include "base/outcome.h"

#include <windows.h>

// Stops the service after its active dependents, waiting as long as each one's wait hint
// says, within one time budget counted from the call. Ends early, without retrying, when the
// service is stopped already, cannot be opened, a dependent refuses to stop, a status cannot
// be read or the budget is exceeded. Stopped by the call: removed; found stopped, or no such
// service: nothing there; still not stopped at the end: not removed, with the error.
Outcome StopImagingService(const wchar_t* serviceName, DWORD budgetMs);

// Starts the service (a running one counts as started) and waits while it reports start
// pending and its check point keeps advancing. Its code: 1 when the service is not running at
// the end; 0 when it runs, or when it could not be opened, started or queried. Its kind: running
// at the end is the work done (removed); no such service, nothing there; otherwise not removed,
// naming the service with the last refusal.
constexpr int kServiceNotRunningAfterStart = 1;
constexpr int kServiceRunsOrUnknownAfterStart = 0;
Outcome StartImagingService(const wchar_t* serviceName);

// Deletes, for the running Windows family, every TWAIN data source listed for each of the
// family's destination folders (tied together by the destination's ID), on the Windows drive.
// A file path that would not fit whole (1023 characters) is traced and not deleted, here and
// in DeleteTwainFiles. Counts the files deleted, and names the first that stayed.
Outcome DeleteTwainFilesByVersion();

// Deletes every listed TWAIN data source from every listed destination folder, on the
// Windows drive, where such a file exists; counted as above.
Outcome DeleteTwainFiles();

// Removes the subkeys and values "Printer", "Scanner" and "Scantool" of
// HKLM\Software\<model>; on a 64-bit Windows with the scanner flag also the model's key in
// the 32-bit view when it has no subkeys. Its code: 0 when the model's key was opened; 3 for an
// empty model name, a key that cannot be opened, or a key path that would not fit whole. It
// counts the subkeys and values deleted, and names one the registry refused.
Outcome DeleteScannerRegistryEntries(const wchar_t* modelName);
