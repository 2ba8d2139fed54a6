// suite-install.exe <SetupInfo.xml> [--start-programs] [--start-scan-push] [--remove]
//
// Lays the suite that the setup description describes down into the current prefix, the way
// its real installer leaves a machine, together with neighbours that are not the suite's.
// Reports every item as it goes and ends with the count and the time taken. An item already
// there is left as it is, so a second run changes nothing and says so. A bad description
// gives one error line and exit status 2, before anything is touched.
// --start-programs starts the suite's programs (the names the uninstaller ends), and
// --start-scan-push the scan-push program, which holds the scanner's mutex while it runs.
// --remove takes every item and neighbour away again (for tests and the demo, not an uninstall).
#include "suite_items.h"
#include "tool_output.h"

#include "base/bounded_text.h"

#include <cwchar>
#include <vector>

namespace {

constexpr wchar_t kTool[] = L"suite-install";
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadInput = 2;

struct Options {
    const wchar_t* description = nullptr;
    bool startPrograms = false;
    bool startScanPush = false;
    bool remove = false;
};

bool ReadOptions(int argc, wchar_t** argv, Options& options)
{
    bool valid = true;
    for (int i = 1; i < argc; ++i) {
        if (wcscmp(argv[i], L"--start-programs") == 0)
            options.startPrograms = true;
        else if (wcscmp(argv[i], L"--start-scan-push") == 0)
            options.startScanPush = true;
        else if (wcscmp(argv[i], L"--remove") == 0)
            options.remove = true;
        else if (argv[i][0] == L'-' || options.description)
            valid = false;
        else
            options.description = argv[i];
    }
    return valid && options.description;
}

// The files the installer copies must have been built.
bool CheckSources(const SuiteItemList& items, const wchar_t* shipFolder, const wchar_t* toolFolder,
                  const wchar_t* description)
{
    for (const SuiteItem& item : items) {
        if (item.kind != KIND_FILE || (item.content != CONTENT_SHIPPED && item.content != CONTENT_IDLE_PROGRAM))
            continue;
        wchar_t source[MAX_PATH];
        CopyText(source, item.content == CONTENT_SHIPPED ? shipFolder : toolFolder);
        AppendText(source, L"\\");
        AppendText(source, item.source);
        if (GetFileAttributesW(source) == INVALID_FILE_ATTRIBUTES) {
            DescriptionProblem problem = {};
            CopyText(problem.message, L"the file to install is not built: ");
            AppendText(problem.message, source);
            PrintProblem(kTool, description, problem);
            return false;
        }
    }
    return true;
}

bool Wanted(const SuiteItem& item, const Options& options)
{
    if (!item.startOnRequest)
        return true;
    return item.isScanPush ? options.startScanPush : options.startPrograms;
}

const wchar_t* RoleName(const SuiteItem& item)
{
    return item.neighbour ? L"neighbour" : L"suite";
}

int Install(const SuiteItemList& items, const Options& options, const wchar_t* shipFolder, const wchar_t* toolFolder,
            wchar_t (&fullDescription)[MAX_PATH])
{
    ULONGLONG start = GetTickCount64();
    unsigned made = 0;
    unsigned already = 0;
    unsigned failed = 0;
    unsigned skipped = 0;
    ULONGLONG managerBusyMs = 0;
    for (const SuiteItem& item : items) {
        if (!Wanted(item, options)) {
            ++skipped;
            continue;
        }
        MakeOutcome outcome;
        DWORD error = 0;
        SetLastError(0);
        bool done = MakeItem(item, shipFolder, toolFolder, fullDescription, outcome);
        if (!done)
            error = GetLastError();
        if (outcome.managerBusyError != 0) {
            managerBusyMs += outcome.managerBusyMs;
            PrintLine(L"waited  %.1f s for the service manager to take %ls: it was busy starting other services (error %lu)",
                      static_cast<double>(outcome.managerBusyMs) / 1000.0, Described(item).text,
                      outcome.managerBusyError);
        }
        if (!done) {
            ++failed;
            PrintLine(L"FAILED  %ls %ls, %ls (error %lu)", RoleName(item), ItemKindName(item.kind), Described(item).text, error);
        } else if (outcome.already) {
            ++already;
            PrintLine(L"there   %ls %ls, %ls", RoleName(item), ItemKindName(item.kind), Described(item).text);
        } else {
            ++made;
            PrintLine(L"made    %ls %ls, %ls", RoleName(item), ItemKindName(item.kind), Described(item).text);
        }
    }
    double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
    wchar_t waited[96] = {};
    if (managerBusyMs > 0)
        _snwprintf(waited, 95, L" (%.1f s of it waiting for the service manager)",
                   static_cast<double>(managerBusyMs) / 1000.0);
    if (made == 0 && failed == 0)
        PrintLine(L"suite-install: all %u items were already there, nothing changed (%.1f s)", already, seconds);
    else
        PrintLine(L"suite-install: %u items made, %u already there, %u failed, in %.1f s%ls", made, already, failed,
                  seconds, waited);
    if (skipped > 0)
        PrintLine(L"suite-install: %u programs not started (--start-programs, --start-scan-push)", skipped);
    return failed == 0 ? kExitDone : kExitFailed;
}

int Remove(const SuiteItemList& items)
{
    ULONGLONG start = GetTickCount64();
    unsigned removed = 0;
    unsigned left = 0;
    std::vector<bool> wasThere(items.size());
    for (size_t i = items.size(); i-- > 0;) {
        wasThere[i] = ItemPresent(items[i]);
        RemoveItem(items[i]);
    }
    // Judged after the whole pass: a mutex goes only with the program that holds it.
    for (size_t i = 0; i < items.size(); ++i) {
        const SuiteItem& item = items[i];
        if (wasThere[i] && ItemPresent(item)) {
            ++left;
            PrintLine(L"LEFT    %ls %ls, %ls", RoleName(item), ItemKindName(item.kind), Described(item).text);
        } else if (wasThere[i]) {
            ++removed;
            PrintLine(L"removed %ls %ls, %ls", RoleName(item), ItemKindName(item.kind), Described(item).text);
        }
    }
    PrintLine(L"suite-install: %u items removed, %u left, in %.1f s", removed, left,
              static_cast<double>(GetTickCount64() - start) / 1000.0);
    return left == 0 ? kExitDone : kExitFailed;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Options options;
    if (!ReadOptions(argc, argv, options)) {
        PrintLine(L"usage: suite-install.exe <SetupInfo.xml> [--start-programs] [--start-scan-push] [--remove]");
        return kExitBadInput;
    }
    wchar_t shipFolder[MAX_PATH];
    wchar_t toolFolder[MAX_PATH];
    wchar_t fullDescription[MAX_PATH];
    DWORD length = GetFullPathNameW(options.description, MAX_PATH, fullDescription, nullptr);
    if (length == 0 || length >= MAX_PATH || !ToolFolder(toolFolder) || !ShipFolderOfTools(shipFolder)) {
        PrintLine(L"suite-install: the paths of the description or of the tools are too long");
        return kExitBadInput;
    }
    SuiteItemList items;
    DescriptionProblem problem;
    if (!BuildSuiteItems(fullDescription, shipFolder, items, problem)) {
        PrintProblem(kTool, fullDescription, problem);
        return kExitBadInput;
    }
    if (options.remove)
        return Remove(items);
    if (!CheckSources(items, shipFolder, toolFolder, fullDescription))
        return kExitBadInput;
    return Install(items, options, shipFolder, toolFolder, fullDescription);
}
