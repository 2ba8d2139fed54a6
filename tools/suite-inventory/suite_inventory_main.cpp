// suite-inventory.exe <SetupInfo.xml>
//
// What of the suite that the setup description describes is on the machine: one line per
// suite item and per neighbour ("suite|neighbour, kind, name, present|absent") and a summary
// line. A suite item that only a gap of the platform keeps (Wine's spooler) is listed with the
// role "platform-gap" and counted apart. Exit status 0 when no suite item is present (those
// apart), 1 when some are, 2 on bad input.
// It looks with its own platform calls (suite_operations.cpp), never with the uninstaller's.
#include "suite_items.h"
#include "tool_output.h"

namespace {

constexpr wchar_t kTool[] = L"suite-inventory";
constexpr int kExitNothingLeft = 0;
constexpr int kExitSomeLeft = 1;
constexpr int kExitBadInput = 2;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        PrintLine(L"usage: suite-inventory.exe <SetupInfo.xml>");
        return kExitBadInput;
    }
    wchar_t shipFolder[MAX_PATH];
    wchar_t fullDescription[MAX_PATH];
    DWORD length = GetFullPathNameW(argv[1], MAX_PATH, fullDescription, nullptr);
    if (length == 0 || length >= MAX_PATH || !ShipFolderOfTools(shipFolder)) {
        PrintLine(L"suite-inventory: the paths of the description or of the tool are too long");
        return kExitBadInput;
    }
    SuiteItemList items;
    DescriptionProblem problem;
    if (!BuildSuiteItems(fullDescription, shipFolder, items, problem)) {
        PrintProblem(kTool, fullDescription, problem);
        return kExitBadInput;
    }
    unsigned suitePresent = 0;
    unsigned suiteAbsent = 0;
    unsigned neighboursPresent = 0;
    unsigned neighboursAbsent = 0;
    unsigned gapsPresent = 0;
    for (const SuiteItem& item : items) {
        bool present = ItemPresent(item);
        const wchar_t* role = L"suite";
        if (item.neighbour) {
            role = L"neighbour";
            ++(present ? neighboursPresent : neighboursAbsent);
        } else if (item.platformGap) {
            role = L"platform-gap";
            gapsPresent += present ? 1 : 0;
        } else {
            ++(present ? suitePresent : suiteAbsent);
        }
        PrintLine(L"%ls, %ls, %ls, %ls", role, ItemKindName(item.kind), Described(item).text, present ? L"present" : L"absent");
    }
    PrintLine(L"summary: suite items %u present, %u absent; neighbours %u present, %u absent; kept by the platform's gaps "
              L"%u present",
              suitePresent, suiteAbsent, neighboursPresent, neighboursAbsent, gapsPresent);
    return suitePresent == 0 ? kExitNothingLeft : kExitSomeLeft;
}
