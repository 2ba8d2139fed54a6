// The demo suite's installer and inventory, run as programs in the prefix: what the installer
// lays down the inventory finds, item by item; what is taken away by hand, with the platform's
// own calls, the inventory reports absent, and nothing else; a second install changes
// nothing; a bad description installs nothing.
#include "child_process.h"
#include "platform_state.h"
#include "test_devices.h"

#include <gtest/gtest.h>

#include <psapi.h>
#include <setupapi.h>
#include <winspool.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// What one run of a suite tool gave back, taken from the child process's result.
struct ToolRun {
    bool started = false;
    DWORD exitCode = 0;
    DWORD elapsedMs = 0;
    std::string output;  // standard output and standard error
};

std::wstring ToolsFolder()
{
    // build/tests/tools_tests/tools_tests.exe -> build/out/tools
    std::wstring folder = ExecutableFolder();
    folder.pop_back();
    folder = folder.substr(0, folder.rfind(L'\\'));
    folder = folder.substr(0, folder.rfind(L'\\'));
    return folder + L"\\out\\tools";
}

std::wstring DemoDescription(const wchar_t* name = L"SetupInfo.xml")
{
    return ExecutableFolder() + L"demo\\" + name;
}

ToolRun RunTool(const wchar_t* tool, const std::wstring& arguments)
{
    // The tool's path is quoted so that spaces in the build folder survive; each run is limited to
    // 120000 ms.
    ChildResult child = RunChild(L"\"" + ToolsFolder() + L"\\" + tool + L"\" " + arguments, 120000);
    ToolRun run;
    run.started = child.started;
    run.exitCode = child.exitCode;
    run.elapsedMs = child.elapsedMs;
    run.output = child.out;
    return run;
}

std::wstring Quoted(const std::wstring& path)
{
    return L"\"" + path + L"\"";
}

std::string ToLower(std::string text)
{
    // Passing each byte as unsigned char keeps tolower's argument in range for bytes above 0x7F.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Splits on \n, drops a trailing \r, and skips empty lines. For example, "a\r\n\r\nb" gives {"a",
// "b"}, and text without a final line break still yields its last line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

// One inventory line: "suite|neighbour, kind, name, present|absent".
struct Entry {
    std::string role;
    std::string kind;
    std::string name;
    bool present = false;
};

struct Inventory {
    DWORD exitCode = 0;
    std::vector<Entry> entries;
    std::string summary;

    // Pointers into `entries`; they stay valid only while this Inventory lives and its entries are
    // not changed.
    std::vector<const Entry*> Absent() const
    {
        std::vector<const Entry*> absent;
        for (const Entry& entry : entries) {
            if (!entry.present)
                absent.push_back(&entry);
        }
        return absent;
    }
};

Inventory TakeInventory(const std::wstring& description)
{
    Inventory inventory;
    ToolRun run = RunTool(L"suite-inventory.exe", Quoted(description));
    // 99 marks a tool that never started, apart from the 0, 1 and 2 the tests expect.
    inventory.exitCode = run.started ? run.exitCode : 99;
    for (const std::string& line : Lines(run.output)) {
        // The summary line is kept whole and is not parsed as an entry.
        if (line.rfind("summary:", 0) == 0) {
            inventory.summary = line;
            continue;
        }
        // The name may itself contain ", ", so it is taken as everything between the second and
        // the last separator. For example, "suite, file, C:\a, b.txt, present" gives kind file,
        // name "C:\a, b.txt" and present. A line with only two separators has last == second and
        // is skipped.
        size_t first = line.find(", ");
        size_t second = first == std::string::npos ? first : line.find(", ", first + 2);
        size_t last = line.rfind(", ");
        if (second == std::string::npos || last <= second)
            continue;
        Entry entry;
        entry.role = line.substr(0, first);
        entry.kind = line.substr(first + 2, second - first - 2);
        entry.name = line.substr(second + 2, last - second - 2);
        // Any final word other than "present" counts as absent.
        entry.present = line.substr(last + 2) == "present";
        inventory.entries.push_back(entry);
    }
    return inventory;
}

// UTF-8 never needs more UTF-16 units than it has bytes, so a buffer of text.size() suffices; a
// failed conversion gives an empty string.
std::wstring Wide(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                     static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length > 0 ? length : 0));
    return wide;
}

std::string Describe(const std::vector<const Entry*>& entries)
{
    std::string text;
    for (const Entry* entry : entries)
        text += "  " + entry->role + ", " + entry->kind + ", " + entry->name + "\n";
    // "(none)" keeps a failure message readable when no entry is listed.
    return text.empty() ? "  (none)\n" : text;
}

// "HKLM\path" -> root and path; a registry value's name follows " : ".
HKEY SplitRoot(const std::wstring& name, std::wstring& path)
{
    path = name.substr(5);
    return name.rfind(L"HKCU\\", 0) == 0 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

bool StartsWithFolder(const std::string& path, const std::string& folder)
{
    // Case-insensitive, and a backslash must follow the prefix. So C:\Suite2\x is not inside
    // C:\Suite, and the folder itself is not counted as inside.
    return path.size() > folder.size() && _strnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
           path[folder.size()] == '\\';
}

// The oem*.inf copies in the Windows INF folder that hold the line.
std::vector<std::wstring> OemInfsWithLine(const std::string& line)
{
    std::vector<std::wstring> found;
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring folder = std::wstring(windows) + L"\\inf\\";
    WIN32_FIND_DATAW data = {};
    HANDLE search = FindFirstFileW((folder + L"oem*.inf").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        HANDLE file = CreateFileW((folder + data.cFileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        char content[8192] = {};
        DWORD got = 0;
        // At most 8191 bytes of each INF are read, so a line past that point is not found; a file
        // that cannot be opened is skipped.
        ReadFile(file, content, sizeof(content) - 1, &got, nullptr);
        CloseHandle(file);
        // The whole line: a neighbour's value may begin with the suite's.
        if (std::string(content, got).find(line + "\r\n") != std::string::npos)
            found.push_back(data.cFileName);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

// The process ids whose executable has the name.
std::vector<DWORD> ProcessesNamed(const std::wstring& name)
{
    std::vector<DWORD> found;
    // At most 1024 process ids are looked at; the number returned is bytes / sizeof(DWORD).
    DWORD ids[1024];
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof(ids), &bytes))
        return found;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        // Processes this test cannot open for query and read are passed over.
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        if (!process)
            continue;
        wchar_t baseName[MAX_PATH] = {};
        if (GetModuleBaseNameW(process, nullptr, baseName, MAX_PATH) && _wcsicmp(baseName, name.c_str()) == 0)
            found.push_back(ids[i]);
        CloseHandle(process);
    }
    return found;
}

// Takes one suite item away by hand, as someone (or an uninstaller) would.
void RemoveByHand(const Entry& entry, const std::wstring& difxLibrary)
{
    // Each platform call's result is ignored; the tests judge the removal only through the next
    // inventory.
    std::wstring name = Wide(entry.name);
    std::wstring path;
    if (entry.kind == "folder") {
        RemoveTree(name);
    } else if (entry.kind == "file" || entry.kind == "shortcut") {
        SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(name.c_str());
    } else if (entry.kind == "registry key") {
        HKEY root = SplitRoot(name, path);
        // RegDeleteTreeW empties the key of its subkeys and values, and RegDeleteKeyW then removes
        // the key itself.
        RegDeleteTreeW(root, path.c_str());
        RegDeleteKeyW(root, path.c_str());
    } else if (entry.kind == "registry value") {
        HKEY root = SplitRoot(name, path);
        // The value's name follows the last " : ". For example, "HKLM\Software\V : Path" gives key
        // Software\V and value Path.
        size_t colon = path.rfind(L" : ");
        RegDeleteKeyValueW(root, path.substr(0, colon).c_str(), path.substr(colon + 3).c_str());
    } else if (entry.kind == "class entry") {
        // "HKLM\<class key>\* DriverDesc=<text>": every instance subkey with that description.
        SplitRoot(name, path);
        // From "HKLM\<class key>\* DriverDesc=<text>" the class key is the part before "\* " and
        // the description the part after the first '='.
        std::wstring classKey = path.substr(0, path.find(L"\\* "));
        std::wstring text = path.substr(path.find(L'=') + 1);
        // Matching subkeys are gathered first and deleted only after the enumeration, because
        // deleting during an index-based enumeration would shift the indexes and skip subkeys.
        std::vector<std::wstring> doomed;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            wchar_t subkey[256];
            for (DWORD index = 0;; ++index) {
                // RegEnumKeyExW overwrites the length, so it is reset to the buffer size for each
                // index; any failure, including a name too long, ends the walk.
                DWORD length = 256;
                if (RegEnumKeyExW(key, index, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;
                if (ReadStringValue(key, subkey, L"DriverDesc") == text)
                    doomed.push_back(classKey + L"\\" + subkey);
            }
            RegCloseKey(key);
        }
        // An entry that holds a subkey of its own (another vendor's) stays, as it does for the
        // uninstaller.
        for (const std::wstring& subkey : doomed)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, subkey.c_str());
    } else if (entry.kind == "printer driver") {
        // Only the "Windows x64" environment's driver is deleted, and with flags 0 its files stay.
        DeletePrinterDriverExW(nullptr, const_cast<wchar_t*>(L"Windows x64"), &name[0], 0, 0);
    } else if (entry.kind == "monitor") {
        DeleteMonitorW(nullptr, nullptr, &name[0]);
    } else if (entry.kind == "printer") {
        HANDLE printer = nullptr;
        // Full access is asked for because DeletePrinter needs it on the handle.
        PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (OpenPrinterW(&name[0], &printer, &access)) {
            DeletePrinter(printer);
            ClosePrinter(printer);
        }
    } else if (entry.kind == "driver package") {
        using Uninstall = DWORD(WINAPI*)(PCWSTR, DWORD, const void*, BOOL*);
        // The driver-package library is the suite's own installed copy, loaded for each call.
        // Without the library or its entry point nothing is uninstalled.
        HMODULE library = LoadLibraryW(difxLibrary.c_str());
        auto uninstall = library ? reinterpret_cast<Uninstall>(GetProcAddress(library, "DriverPackageUninstallW")) : nullptr;
        BOOL reboot = FALSE;
        if (uninstall)
            uninstall(name.c_str(), 0, nullptr, &reboot);
        if (library)
            FreeLibrary(library);
    } else if (entry.kind == "oem inf") {
        // Every oem*.inf holding the entry's line is force-deleted, so duplicate copies go as
        // well.
        for (const std::wstring& file : OemInfsWithLine(entry.name))
            SetupUninstallOEMInfW(file.c_str(), SUOI_FORCEDELETE, nullptr);
    } else if (entry.kind == "device") {
        RemoveTestDevice(name);
    } else if (entry.kind == "process") {
        for (DWORD id : ProcessesNamed(name)) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
            if (process) {
                TerminateProcess(process, 0);
                // Waits up to 5 s for each process to end, so that the inventory taken next finds
                // it gone.
                WaitForSingleObject(process, 5000);
                CloseHandle(process);
            }
        }
    }
}

class SuiteToolsTest : public testing::Test {
protected:
    // Runs once before the suite's tests; results are not checked, since neither suite may be
    // installed.
    static void SetUpTestSuite()
    {
        // Whatever an earlier, interrupted run left behind.
        RunTool(L"suite-install.exe", Quoted(DemoDescription()) + L" --remove");
        RunTool(L"suite-install.exe", Quoted(DemoDescription(L"SmallSetupInfo.xml")) + L" --remove");
    }

    void TearDown() override
    {
        // Both suites are removed after every test, and each removal must exit 0 even when nothing
        // of that suite is left.
        ToolRun removed = RunTool(L"suite-install.exe", Quoted(DemoDescription()) + L" --remove");
        EXPECT_EQ(0u, removed.exitCode) << removed.output;
        removed = RunTool(L"suite-install.exe", Quoted(DemoDescription(L"SmallSetupInfo.xml")) + L" --remove");
        EXPECT_EQ(0u, removed.exitCode) << removed.output;
    }

    // Installs with every program started, and checks that everything is there.
    void InstallAll(const std::wstring& description, ToolRun& run)
    {
        // The two flags also start the suite's programs and the scan-push program, so the process
        // and mutex items are present too.
        run = RunTool(L"suite-install.exe", Quoted(description) + L" --start-programs --start-scan-push");
        ASSERT_TRUE(run.started);
        ASSERT_EQ(0u, run.exitCode) << run.output;
    }
};

TEST_F(SuiteToolsTest, DemoSuiteInstallsWithinTimeAndEverythingIsPresent)
{
    Inventory before = TakeInventory(DemoDescription());
    // Before any install the tests expect exit 0 and every item, neighbours included, absent.
    ASSERT_EQ(0u, before.exitCode) << before.summary;
    for (const Entry& entry : before.entries)
        EXPECT_FALSE(entry.present) << entry.kind << ", " << entry.name << " is there before the install";

    ToolRun install;
    InstallAll(DemoDescription(), install);
    std::vector<std::string> lines = Lines(install.output);
    ASSERT_FALSE(lines.empty());
    std::string closing = lines.back();
    std::printf("demo suite install: %lu ms for %zu items (%s)\n", install.elapsedMs, before.entries.size(),
                closing.c_str());
    EXPECT_LT(install.elapsedMs, 30000u);
    // The closing line must count every item the inventory lists, with none already there and none
    // failed.
    EXPECT_NE(std::string::npos, closing.find(std::to_string(before.entries.size()) + " items made, 0 already there, 0 failed"))
        << install.output;

    Inventory after = TakeInventory(DemoDescription());
    // Exit 1 once the suite is installed.
    EXPECT_EQ(1u, after.exitCode);
    EXPECT_EQ(before.entries.size(), after.entries.size());
    EXPECT_TRUE(after.Absent().empty()) << "absent after the install:\n" << Describe(after.Absent());

    // Every kind the uninstaller works on is among them, and the neighbours too.
    std::set<std::string> suiteKinds;
    std::set<std::string> neighbourKinds;
    for (const Entry& entry : after.entries)
        (entry.role == "suite" ? suiteKinds : neighbourKinds).insert(entry.kind);
    for (const char* kind : {"folder", "file", "shortcut", "registry key", "registry value", "class entry", "printer driver",
                             "monitor", "printer", "driver package", "oem inf", "device", "process", "mutex"})
        EXPECT_EQ(1u, suiteKinds.count(kind)) << kind;
    for (const char* kind : {"folder", "file", "registry key", "registry value", "class entry", "printer driver",
                             "monitor", "printer", "driver package", "oem inf", "device", "service"})
        EXPECT_EQ(1u, neighbourKinds.count(kind)) << kind;

    // The uninstall deletes the suite's folders whole: nothing inside one is a neighbour.
    for (const Entry& folder : after.entries) {
        if (folder.role != "suite" || folder.kind != "folder")
            continue;
        // Both names are lowered and the folder gets a trailing backslash. rfind(inside, 0) != 0
        // then means the neighbour's path does not begin inside that folder.
        std::string inside = ToLower(folder.name + "\\");
        for (const Entry& entry : after.entries) {
            if (entry.role == "neighbour" && (entry.kind == "file" || entry.kind == "folder" || entry.kind == "shortcut")) {
                EXPECT_NE(0u, ToLower(entry.name).rfind(inside, 0)) << entry.name << " lies in " << folder.name;
            }
        }
    }

    // Installing again changes nothing and says so.
    ToolRun again = RunTool(L"suite-install.exe", Quoted(DemoDescription()) + L" --start-programs --start-scan-push");
    EXPECT_EQ(0u, again.exitCode) << again.output;
    EXPECT_NE(std::string::npos, again.output.find("all " + std::to_string(after.entries.size()) +
                                                   " items were already there, nothing changed"))
        << again.output;
    // The second run must report no item as made.
    EXPECT_EQ(std::string::npos, again.output.find("made ")) << again.output;
    // Exactly one scan-push process, so the second install started no second one.
    EXPECT_EQ(1u, ProcessesNamed(L"VxScanPush.exe").size()) << "a second scan-push program was started";

    // The programs ended by hand: they and the scan-push program's mutex are gone, nothing else.
    std::set<std::string> ended;
    for (const Entry& entry : after.entries) {
        if (entry.kind == "process")
            RemoveByHand(entry, L"");
        // Mutex entries are not removed by hand: they are expected to go with their program.
        if (entry.kind == "process" || entry.kind == "mutex")
            ended.insert(entry.name);
    }
    EXPECT_EQ(6u, ended.size());  // three programs, a second instance, the mutex, a near-named neighbour
    Inventory stopped = TakeInventory(DemoDescription());
    std::set<std::string> absent;
    for (const Entry* entry : stopped.Absent())
        absent.insert(entry->name);
    // The absent names must match the ended ones exactly; any other absent item fails the test.
    EXPECT_EQ(ended, absent) << Describe(stopped.Absent());
}

// One kind at a time: taken away by hand, exactly those items are reported absent; the next
// install puts them back.
TEST_F(SuiteToolsTest, ItemsTakenAwayByHandAreReportedAbsentAndNothingElse)
{
    // Without the programs running: a running program's file cannot be deleted.
    ToolRun install = RunTool(L"suite-install.exe", Quoted(DemoDescription()));
    ASSERT_EQ(0u, install.exitCode) << install.output;
    Inventory full = TakeInventory(DemoDescription());
    std::set<std::string> notStarted;
    // The items that stay absent because nothing was started form the baseline added to every
    // round's expected set, keyed as "role, kind, name".
    for (const Entry* entry : full.Absent()) {
        EXPECT_TRUE(entry->kind == "process" || entry->kind == "mutex") << entry->kind << ", " << entry->name;
        notStarted.insert(entry->role + ", " + entry->kind + ", " + entry->name);
    }
    std::wstring difxLibrary;
    // The driver-package library is taken from the installed file list; it is needed to uninstall
    // the driver packages.
    for (const Entry& entry : full.entries) {
        if (entry.kind == "file" && entry.name.find("VxDIFxAPI.dll") != std::string::npos)
            difxLibrary = Wide(entry.name);
    }
    ASSERT_FALSE(difxLibrary.empty());

    const char* kinds[] = {"printer", "printer driver", "monitor", "driver package", "oem inf", "device", "class entry",
                           "registry value", "registry key", "shortcut", "file", "folder"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        std::vector<const Entry*> taken;
        std::vector<std::string> removedFolders;
        std::vector<std::string> removedKeys;
        // Only the suite's items of this kind are removed; neighbours of the same kind must stay.
        for (const Entry& entry : full.entries) {
            if (entry.role != "suite" || entry.kind != kind)
                continue;
            taken.push_back(&entry);
            if (entry.kind == "folder")
                removedFolders.push_back(entry.name);
            if (entry.kind == "registry key")
                removedKeys.push_back(entry.name);
            RemoveByHand(entry, difxLibrary);
        }
        // Every listed kind must have at least one suite item, or the round would test nothing.
        ASSERT_FALSE(taken.empty());

        // What goes with them: the files, shortcuts and folders in a removed folder, and the
        // keys and values below a removed key.
        std::set<std::string> expected = notStarted;
        for (const Entry& entry : full.entries) {
            bool goes = entry.role == "suite" && entry.kind == kind;
            bool inFolder = entry.kind == "file" || entry.kind == "shortcut" || entry.kind == "folder";
            for (const std::string& folder : removedFolders)
                goes = goes || (inFolder && StartsWithFolder(entry.name, folder));
            for (const std::string& key : removedKeys)
                goes = goes || entry.name == key || StartsWithFolder(entry.name, key) ||
                       (entry.kind == "registry value" && entry.name.rfind(key + " : ", 0) == 0);
            if (goes)
                expected.insert(entry.role + ", " + entry.kind + ", " + entry.name);
        }
        Inventory inventory = TakeInventory(DemoDescription());
        std::set<std::string> absent;
        for (const Entry* entry : inventory.Absent())
            absent.insert(entry->role + ", " + entry->kind + ", " + entry->name);
        EXPECT_EQ(expected, absent) << "absent:\n" << Describe(inventory.Absent());
        // Exit 1 because other items are still present.
        EXPECT_EQ(1u, inventory.exitCode);

        // Reinstalling puts the round's items back, so each kind starts from a full install and
        // only the never-started items remain absent.
        ToolRun restore = RunTool(L"suite-install.exe", Quoted(DemoDescription()));
        EXPECT_EQ(0u, restore.exitCode) << restore.output;
        Inventory restored = TakeInventory(DemoDescription());
        EXPECT_EQ(notStarted.size(), restored.Absent().size()) << "not put back:\n" << Describe(restored.Absent());
    }
}

TEST_F(SuiteToolsTest, SmallSuiteInstallsOnlyWhatItsDescriptionNames)
{
    ToolRun install;
    InstallAll(DemoDescription(L"SmallSetupInfo.xml"), install);
    // The small suite's inventory lists only what its own description names.
    Inventory small = TakeInventory(DemoDescription(L"SmallSetupInfo.xml"));
    EXPECT_EQ(1u, small.exitCode);
    EXPECT_TRUE(small.Absent().empty()) << Describe(small.Absent());
    // Nothing of the demo suite's names, nothing of a scanner or a fax.
    for (const Entry& entry : small.entries) {
        // No name from the demo suite, and none of a scanner, TWAIN, 32-bit registry view or mutex
        // item among the suite's entries.
        EXPECT_EQ(std::string::npos, entry.name.find("PrintScanSuite")) << entry.name;
        EXPECT_EQ(std::string::npos, entry.name.find("MF-3300")) << entry.name;
        if (entry.role == "suite") {
            EXPECT_NE("mutex", entry.kind);
            EXPECT_EQ(std::string::npos, entry.name.find("twain")) << entry.name;
            EXPECT_EQ(std::string::npos, entry.name.find("Wow6432Node")) << entry.name;
        }
    }
    // The demo suite is not there; the neighbours both share are.
    Inventory demo = TakeInventory(DemoDescription());
    // The demo inventory exits 0 here even though the neighbours the two suites share are present.
    EXPECT_EQ(0u, demo.exitCode) << demo.summary;

    ToolRun removed = RunTool(L"suite-install.exe", Quoted(DemoDescription(L"SmallSetupInfo.xml")) + L" --remove");
    EXPECT_EQ(0u, removed.exitCode) << removed.output;
    Inventory gone = TakeInventory(DemoDescription(L"SmallSetupInfo.xml"));
    EXPECT_EQ(0u, gone.exitCode);
    // After the removal every small-suite entry is absent, the neighbours included.
    EXPECT_EQ(small.entries.size(), gone.Absent().size()) << gone.summary;
}

// The demo description with one change: (text to find, its replacement, element named).
struct BadDescription {
    const char* what;
    std::string find;
    std::string replacement;
    std::string element;
};

// Reads the whole file in 4096-byte chunks; a file that cannot be opened gives an empty string.
std::string ReadText(const std::wstring& path)
{
    std::string text;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0)
        text.append(chunk, got);
    CloseHandle(file);
    return text;
}

// A folder name that fills the description's text nearly whole (1023 characters at most).
std::string LongName()
{
    return std::string(1000, 'v');
}

TEST_F(SuiteToolsTest, BadDescriptionGivesOneErrorLineAndInstallsNothing)
{
    std::string demo = ReadText(DemoDescription());
    ASSERT_FALSE(demo.empty());
    // Each case replaces every occurrence of `find`, and `element` is the path the single error
    // line must name.
    const BadDescription cases[] = {
        {"malformed", "</MODEL>", "</MODL>", "/SERTUP_INFO"},
        {"no root", "SERTUP_INFO>", "SETUP_INFO>", "/SERTUP_INFO"},
        {"no models", "Model_Info", "Model_Note", "/SERTUP_INFO/MODEL/Model_Info"},
        {"no title", "Title>", "Caption>", "/SERTUP_INFO/PRODUCT/Title"},
        {"no folder", "Dir>", "Folder_Name>", "/SERTUP_INFO/CreateFolder/Folder/Dir"},
        {"one folder level", "<Dir>\\PrintScanSuite</Dir>", "", "/SERTUP_INFO/CreateFolder/Folder/Dir"},
        {"no printer INF", "<Inf_Data>vxprint.inf</Inf_Data>", "", "/SERTUP_INFO/InfInfo/Inf_Data"},
        {"no driver-package library", "ID=\"DIFX\"", "ID=\"NONE\"", "/SERTUP_INFO/DLL_NORMAL/source_dll"},
        {"a device prefix without device", "USB\\VID_2F1A&amp;PID_3301", "USB", "/SERTUP_INFO/ScannerHID/ScannerInfo"},
        {"no language", "Lang_Info", "Lang_Note", "/SERTUP_INFO/LANGUAGE/Lang_Info"},
        // Paths that do not fit the installer's texts: each would be made cut short.
        {"a driver-file folder too long", "<x64 ID=\"NT6_X64\">\\Windows", "<x64 ID=\"NT6_X64\">\\" + LongName() + "\\Windows",
         "/SERTUP_INFO/DriverFiles/WinNT6/x64"},
        {"a driver-store folder too long", ">\\VellixFax<", ">\\" + LongName() + "<", "/SERTUP_INFO/STOREXP/Store_Info"},
        {"a TWAIN folder too long", "<DstName>\\Windows\\twain_64\\Vellix\\</DstName>",
         "<DstName>\\Windows\\twain_64\\" + LongName() + "\\</DstName>", "SERTUP_INFO/TwainFile/DstName"},
    };
    ScratchFolder scratch(L"bad");
    for (const BadDescription& bad : cases) {
        SCOPED_TRACE(bad.what);
        std::string text = demo;
        size_t at = text.find(bad.find);
        // The text to find must be there, or the case would run the unchanged demo description.
        ASSERT_NE(std::string::npos, at);
        // The search resumes after the inserted replacement, so text inside a replacement is never
        // matched again.
        for (; at != std::string::npos; at = text.find(bad.find, at + bad.replacement.size()))
            text.replace(at, bad.find.size(), bad.replacement);
        // The same file name is used for every case, so each error line begins with
        // "SetupInfo.xml: ".
        std::wstring path = scratch / L"SetupInfo.xml";
        ASSERT_TRUE(WriteTextFile(path, text));
        // Both the installer and the inventory must reject the description alike: exit 2 and
        // exactly one line naming the element.
        for (const wchar_t* tool : {L"suite-install.exe", L"suite-inventory.exe"}) {
            ToolRun run = RunTool(tool, Quoted(path));
            EXPECT_EQ(2u, run.exitCode) << run.output;
            std::vector<std::string> lines = Lines(run.output);
            ASSERT_EQ(1u, lines.size()) << run.output;
            EXPECT_NE(std::string::npos, lines[0].find("SetupInfo.xml: " + bad.element + ": ")) << lines[0];
        }
    }
    // A file that does not exist also gives exit 2 and one line.
    ToolRun missing = RunTool(L"suite-install.exe", Quoted(scratch / L"Missing.xml"));
    EXPECT_EQ(2u, missing.exitCode);
    EXPECT_EQ(1u, Lines(missing.output).size()) << missing.output;
    EXPECT_NE(std::string::npos, missing.output.find("Missing.xml: the file cannot be opened")) << missing.output;

    // After all the bad descriptions nothing of the demo suite, neighbours included, is present.
    Inventory inventory = TakeInventory(DemoDescription());
    EXPECT_EQ(0u, inventory.exitCode);
    for (const Entry& entry : inventory.entries)
        EXPECT_FALSE(entry.present) << entry.role << ", " << entry.kind << ", " << entry.name;
}

}  // namespace
