// The full uninstall run in this process on the demo suite and its neighbours, laid down by
// tools/suite-install: the worker's waits are shortened, Windows 10 is played (so the driver
// packages and the USB printing devices are removed too), and the prefix is looked at before
// and after.
#pragma once

#include "prefix_snapshot.h"

#include <windows.h>

#include <string>
#include <vector>

// What one run did.
struct SuiteRun {
    bool installed = false;
    std::string installOutput;
    bool finished = false;            // the sequence returned within its budget
    DWORD milliseconds = 0;           // the sequence alone
    std::vector<std::wstring> lost;   // entries of the prefix lost or changed
    std::vector<std::wstring> trace;  // the trace lines written during the sequence
    int neighboursAbsent = -1;        // by the inventory
    int suitePresent = -1;
    std::vector<std::wstring> absentNeighbours;
    bool neighbourProcessRuns = false;  // the neighbour's program still runs
};

// The demo description's text, to be edited into a hostile one.
std::string DemoDescriptionText();

// Lays the demo suite down (what is missing of it), with queues of the given names on the
// first model's driver and a WSD port, then runs the full uninstall by `xml`. Before the
// uninstall `beforeRun` is called, after it `afterRun` (both may be null).
SuiteRun RunFullUninstallOnDemoSuite(const std::string& xml, const std::vector<std::wstring>& extraQueues,
                                     void (*beforeRun)() = nullptr, void (*afterRun)() = nullptr);

// Takes the suite and the neighbours away, ends the neighbour's program.
void RemoveEverything();

// The trace lines that tell of something refused or skipped.
std::vector<std::wstring> RefusalLines(const std::vector<std::wstring>& trace);

