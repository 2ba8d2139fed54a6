// What a suite installation consists of, item by item: the list that the demo installer lays
// down and that the inventory looks for, built from one setup description. Every suite name
// comes from the description; the neighbours (another vendor's items and the items that the
// uninstaller keeps by design) have fixed names of their own.
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

enum ItemKind {
    KIND_FOLDER,
    KIND_FILE,
    KIND_SHORTCUT,
    KIND_REGISTRY_KEY,
    KIND_REGISTRY_VALUE,
    KIND_CLASS_ENTRY,  // a subkey of a class key whose identifying value is a given text
    KIND_PRINTER_DRIVER,
    KIND_MONITOR,
    KIND_PRINTER,
    KIND_DRIVER_PACKAGE,
    KIND_OEM_INF,
    KIND_DEVICE,
    KIND_PROCESS,
    KIND_MUTEX,
    KIND_SERVICE,  // a system service that runs: present while it runs
};

// Where a file item's content comes from.
enum FileContent {
    CONTENT_TEXT,          // `data` as text
    CONTENT_IDLE_PROGRAM,  // the small waiting program of the tools (suite-idle.exe)
    CONTENT_SHIPPED,       // `source`: a file of the build's shipped folder (build/out)
    CONTENT_DESCRIPTION,   // the setup description itself
};

constexpr size_t kItemTextCapacity = 1024;

struct SuiteItem {
    ItemKind kind;
    bool neighbour;              // not the suite's, or kept by the uninstaller by design
    HKEY root;                   // registry items
    FileContent content;         // file items
    // What the item is called in the inventory: a path, a key path below `root`, a queue,
    // driver or monitor name, a device instance ID, a program file name.
    wchar_t name[kItemTextCapacity];
    // By kind: file, the shipped file's name (CONTENT_SHIPPED); shortcut, its target;
    // registry key or value, the value name; class entry, the class key path;
    // printer, its driver; package, the INF file's path; OEM INF, the key; device, its class;
    // process, the program's path; printer driver, its driver file and configuration file.
    wchar_t source[kItemTextCapacity];
    // By kind: file, its text; registry key or value, the value's data; class entry and
    // OEM INF, the value looked for; printer, its port; process, the mutex it holds (or "");
    // printer driver, its data file.
    wchar_t data[kItemTextCapacity];
    // --remove takes away the empty folders above a path item up to, not including, this one.
    wchar_t stopFolder[MAX_PATH];
    bool startOnRequest;  // process items: made only when the installer is asked to start them
    bool isScanPush;      // the scan-push program (started by its own switch)
    bool vendorChild;     // class entry: holds another vendor's subkey (and so is kept)
    bool bare;            // folder: made empty (a level that holds only suite folders)
    unsigned instance;    // process: present while at least this many run (0 and 1: one)
    // A suite item that only a gap of the platform the tools run on keeps (Wine's spooler):
    // counted apart from the suite items that must be gone.
    bool platformGap;
};

using SuiteItemList = std::vector<SuiteItem>;

// What stops a description from being installed: the element concerned and what is wrong.
struct DescriptionProblem {
    wchar_t element[256];
    wchar_t message[512];
};

// Loads the description at `path` (kept loaded for the queries) and builds the item list.
// False with `problem` filled when the file is missing or malformed or lacks what is needed;
// nothing has been touched then. `shipFolder` is the build's folder of shipped files.
bool BuildSuiteItems(const wchar_t* path, const wchar_t* shipFolder, SuiteItemList& items,
                     DescriptionProblem& problem);

const wchar_t* ItemKindName(ItemKind kind);

// The item's name as the tools print it: registry items with their root ("HKLM\...") and a
// value after a colon ("HKLM\Software\...\Run : VxStatusMonitor").
void DescribeItem(const SuiteItem& item, wchar_t (&text)[2 * kItemTextCapacity]);

// The same text held in a value, to print in one expression.
struct ItemDescription {
    wchar_t text[2 * kItemTextCapacity];
};
ItemDescription Described(const SuiteItem& item);

// The shipped files and the tools' own programs lie in these folders, seen from a tool's
// executable in build/out/tools: its own folder and the one above.
bool ToolFolder(wchar_t (&folder)[MAX_PATH]);
bool ShipFolderOfTools(wchar_t (&folder)[MAX_PATH]);

// The name of the tools' waiting program, in the tools' folder.
inline constexpr wchar_t kIdleProgramName[] = L"suite-idle.exe";

// The value that names a class entry, and the other vendor's subkey of the entry that stays.
inline constexpr wchar_t kIdentifyingValue[] = L"DriverDesc";
inline constexpr wchar_t kVendorChildKey[] = L"Contoso Settings";

// What making one item came to, besides made or not.
struct MakeOutcome {
    bool already = false;  // it was there and is left as it is
    // A service: how long the service manager refused the request because it was busy starting
    // other services (a prefix made just before), and the error it refused with; 0 when it
    // took the request at once.
    ULONGLONG managerBusyMs = 0;
    DWORD managerBusyError = 0;
};

// Makes the item. True when it was made or was there already.
bool MakeItem(const SuiteItem& item, const wchar_t* shipFolder, const wchar_t* toolFolder,
              const wchar_t* descriptionPath, MakeOutcome& outcome);
bool ItemPresent(const SuiteItem& item);
// Takes the item away (--remove), and the empty folders above a path item up to its stop folder.
void RemoveItem(const SuiteItem& item);
