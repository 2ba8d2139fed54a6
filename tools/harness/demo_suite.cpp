/*
 * Builds the paths and command lines the tests use for the demo suite and runs its install,
 * removal and inventory tools. The description name and the suite's folder pieces are module
 * state: UseDemoDescription changes them for every later call. Each path is recomputed from that
 * state on every call.
 */
#include "demo_suite.h"

#include "child_process.h"
#include "places.h"

#include <cwchar>

namespace {

std::wstring g_descriptionName = L"SetupInfo.xml";
std::wstring g_joinedPieces = L"\\Vellix\\PrintScanSuite";

}  // namespace

void UseDemoDescription(const std::wstring& fileName, const std::wstring& joinedPieces)
{
    g_descriptionName = fileName;
    g_joinedPieces = joinedPieces;
}

// ExecutableFolder ends in a backslash, so the description lies in a demo folder beside the test.
std::wstring DemoDescription() { return ExecutableFolder() + L"demo\\" + g_descriptionName; }

// No separator is added here, so the joined pieces must start with a backslash, as the default
// does.
std::wstring SuiteSystemFolder() { return SystemFolder() + g_joinedPieces; }

std::wstring InstalledUninstaller() { return SuiteSystemFolder() + L"\\Setup\\Uninstall.exe"; }

std::wstring InstalledDescription() { return SuiteSystemFolder() + L"\\Setup\\SetupInfo.xml"; }

std::vector<std::wstring> Inventory::Present(const wchar_t* role) const
{
    std::vector<std::wstring> found;
    std::wstring start = std::wstring(role) + L", ";
    for (const std::wstring& line : lines) {
        // Keeps lines that begin with the role and a comma and end in ", present"; the length
        // check keeps the suffix comparison inside the line.
        if (line.compare(0, start.size(), start) == 0 && line.size() > 9 &&
            line.compare(line.size() - 9, 9, L", present") == 0)
            found.push_back(line);
    }
    return found;
}

bool InstallDemoSuite(bool scanPush, std::string* output)
{
    // Removes first so that a suite left by an earlier run does not change this install.
    RemoveDemoSuite();
    std::wstring command = QuotedPath(ToolsFolder() + L"\\suite-install.exe") + L" " + QuotedPath(DemoDescription()) +
                           L" --start-programs" + (scanPush ? L" --start-scan-push" : L"");
    return RunTool(command, output) == 0;
}

void RemoveDemoSuite()
{
    std::string ignored;
    RunTool(QuotedPath(ToolsFolder() + L"\\suite-install.exe") + L" " + QuotedPath(DemoDescription()) + L" --remove", &ignored);
}

Inventory TakeInventory()
{
    Inventory inventory;
    std::string output;
    // The tool's exit code is ignored; a failed run shows up as no summary line.
    RunTool(QuotedPath(ToolsFolder() + L"\\suite-inventory.exe") + L" " + QuotedPath(DemoDescription()), &output);
    inventory.lines = TextLines(WideFromUtf8(output));
    for (const std::wstring& line : inventory.lines) {
        int a = 0, b = 0, c = 0, d = 0;
        // The counts stay -1 unless a summary line parses in full; a later summary line overwrites
        // an earlier one.
        if (swscanf(line.c_str(), L"summary: suite items %d present, %d absent; neighbours %d present, %d absent", &a,
                    &b, &c, &d) == 4) {
            inventory.suitePresent = a;
            inventory.suiteAbsent = b;
            inventory.neighboursPresent = c;
            inventory.neighboursAbsent = d;
        }
    }
    return inventory;
}
