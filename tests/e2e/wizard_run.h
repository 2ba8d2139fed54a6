// End-to-end runs of the real wizard: the demo suite laid down in the prefix by the suite's
// tools (build/out/tools), the wizard driven through its windows by wizard-driver.exe, and
// what is left looked up by suite-inventory.exe.
#pragma once

#include <windows.h>

#include "platform_state.h"  // ServiceState

#include <string>
#include <vector>

// One line the driver printed: its time (ms since the wizard started) and its text.
struct DriverLine {
    double ms;
    std::wstring text;
};

struct DriverRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<DriverLine> lines;
    std::string output;  // everything, for the test's messages

    // The first line that equals text or starts with text and a space; null when none.
    const DriverLine* Find(const std::wstring& text) const;
    // All lines that start with that prefix, in order.
    std::vector<std::wstring> All(const std::wstring& prefix) const;
};

// The items of an inventory: counts of present and absent, and the lines.
struct Inventory {
    int suitePresent = -1;
    int suiteAbsent = -1;
    int neighboursPresent = -1;
    int neighboursAbsent = -1;
    std::vector<std::wstring> lines;
    std::vector<std::wstring> Present(const wchar_t* role) const;  // "suite" or "neighbour"
};

// Runs a program of the tools folder; its standard output as UTF-8.
DWORD RunTool(const std::wstring& commandLine, std::string* output, DWORD timeoutMs = 120000);

std::wstring ToolsFolder();                     // build/out/tools
// The runs use the demo's SetupInfo.xml (its suite folder \Vellix\PrintScanSuite) unless a
// test chooses another description of demo/ (copied beside the test) with its joined Dir pieces.
void UseDemoDescription(const std::wstring& fileName, const std::wstring& joinedPieces);
std::wstring DemoDescription();                 // the description, beside the test
std::wstring InstalledUninstaller();            // where the demo suite puts Uninstall.exe
std::wstring InstalledDescription();            // its SetupInfo.xml
std::wstring SuiteSystemFolder();               // the suite's folder under the system folder (both Dir pieces)

// Takes whatever an earlier run left away, then lays the demo suite down (with its programs
// running; with the scan-push program too when asked). False with the installer's output.
bool InstallDemoSuite(bool scanPush, std::string* output);
// Takes the suite and its neighbours away again.
void RemoveDemoSuite();
Inventory TakeInventory();

// Runs the driver on these steps ("\n"-separated); the wizard is started by the caller's
// first step, for which UNINSTALLER stands for the installed Uninstall.exe's quoted path.
DriverRun Drive(const std::wstring& steps, DWORD timeoutMs = 400000);

// The text between the first pair of double quotes after `after` in text, unescaped.
std::wstring QuotedAfter(const std::wstring& text, const std::wstring& after);
// A string of the English language library.
std::wstring EnglishString(UINT id);
// A service of this prefix (its state: ServiceState of platform_state.h): whether it runs, and one
// started when it is not running (waited for up to 10 s; an earlier failure may have left it so).
bool ServiceRunning(const wchar_t* name);
void EnsureRunning(const wchar_t* name);
// The names of the local printer queues, in the spooler's order.
std::vector<std::wstring> LocalPrinters();
// Waits until nothing is at `path` (a file or a folder); false when the time is up.
bool WaitUntilGone(const std::wstring& path, DWORD timeoutMs);
std::string Utf8(const std::wstring& text);
