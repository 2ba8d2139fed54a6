// What of the suite a full run can still see when it has ended: its printer queues, printer
// drivers and port monitors (read from the spooler's registry keys, which stay readable when the
// spooler itself does not answer), its driver packages in the driver store, and the state of the
// services the run stops and starts. Each thing left is judged: a restart clears it (pending),
// or only another run can remove it.
#pragma once

#include "app/environment_probe.h"  // SuiteModelList

#include <windows.h>

#include <cstddef>
#include <vector>

enum class LeftoverKind { kQueue, kPrinterDriver, kPortMonitor, kDriverPackage, kService };

struct Leftover {
    LeftoverKind kind;
    // True when a restart of Windows clears it; false when only another run removes it.
    bool pending;
    DWORD error;  // what the platform answered, where it was asked
    wchar_t name[260];
};
using LeftoverList = std::vector<Leftover>;

struct LeftoverCheck {
    LeftoverList left;
    // Asked but could not be answered (the driver store without the suite's library): listed in
    // the log, never counted as left.
    bool packagesUnknown = false;
    // Printer drivers that only a spooler refusing the deletion flags keeps (Wine's: error 87
    // for every flag); Windows deletes them with the same call, so they are not counted.
    std::vector<Leftover> keptBySpoolerGap;
};

void FindSuiteLeftovers(const SuiteModelList& models, LeftoverCheck& check);

// The single-printer run: whether the local queue of that name still exists (read from the
// spooler's registry key, as above).
bool QueueIsStillThere(const wchar_t* printerName);

// "printer queue", "printer driver", "port monitor", "driver package", "service".
const wchar_t* LeftoverKindWord(LeftoverKind kind);

// True when something left needs another run (not only a restart).
bool NeedsAnotherRun(const LeftoverCheck& check);
