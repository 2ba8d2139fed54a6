// suite-inventory.exe <SetupInfo.xml>
//
// What of the suite that the setup description describes is on the machine: one line per
// suite item and per neighbour ("suite|neighbour, kind, name, present|absent") and a summary
// line. Exit status 0 when no suite item is present, 1 when some are, 2 on bad input.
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
    for (const SuiteItem& item : items) {
        bool present = ItemPresent(item);
        if (item.neighbour)
            ++(present ? neighboursPresent : neighboursAbsent);
        else
            ++(present ? suitePresent : suiteAbsent);
        PrintLine(L"%ls, %ls, %ls, %ls", item.neighbour ? L"neighbour" : L"suite", ItemKindName(item.kind), Described(item).text,
                  present ? L"present" : L"absent");
    }
    PrintLine(L"summary: suite items %u present, %u absent; neighbours %u present, %u absent", suitePresent, suiteAbsent,
              neighboursPresent, neighboursAbsent);
    return suitePresent == 0 ? kExitNothingLeft : kExitSomeLeft;
}
