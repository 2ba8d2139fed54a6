// The demo suite as a test sees it: the build's shipped files and tools (build/out), the demo
// description copied beside the test, the suite laid down in the prefix by the suite's
// installer (tools/suite-install), where its Uninstall.exe lands, and what of it the
// inventory (tools/suite-inventory) finds. The demo and the benchmark find the same through
// harness.sh.
#pragma once

#include <windows.h>

#include "build_folders.h"

#include <string>
#include <vector>


// The runs use the demo's SetupInfo.xml (its suite folder \Vellix\PrintScanSuite) unless a
// test chooses another description of demo/ (copied beside the test) with its joined Dir pieces.
void UseDemoDescription(const std::wstring& fileName, const std::wstring& joinedPieces);
std::wstring DemoDescription();                 // the description, beside the test
std::wstring SuiteSystemFolder();               // the suite's folder under the system folder (both Dir pieces)
std::wstring InstalledUninstaller();            // where the demo suite puts Uninstall.exe
std::wstring InstalledDescription();            // its SetupInfo.xml

// The items of an inventory: counts of present and absent, and the lines.
struct Inventory {
    int suitePresent = -1;
    int suiteAbsent = -1;
    int neighboursPresent = -1;
    int neighboursAbsent = -1;
    std::vector<std::wstring> lines;
    std::vector<std::wstring> Present(const wchar_t* role) const;  // "suite" or "neighbour"
};

// Takes whatever an earlier run left away, then lays the demo suite down (with its programs
// running; with the scan-push program too when asked). False with the installer's output.
bool InstallDemoSuite(bool scanPush, std::string* output);
// Takes the suite and its neighbours away again.
void RemoveDemoSuite();
Inventory TakeInventory();
