// Another vendor's program at work during an uninstall: it rewrites files and registry values
// of its own, in its own folders and beside the suite's folders under the suite's parents,
// round after round, until the event named on its command line is set. Then it checks that
// everything it wrote last is there, prints what is not and what could not be written, takes
// its items away again, and exits with 0 only when nothing was lost or refused.
//   neighbour-writer.exe <stop event> <ready event>
#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Eight items per folder and per registry root. With six folders and two roots that makes 48 files
// and 16 values, so each round makes 64 writes.
constexpr int kSlots = 8;
// Upper bound on the loop, ten minutes, so a caller that never sets the stop event does not leave
// this program running.
constexpr DWORD kLongestRunMs = 600000;

// last holds the text of the last successful write and stays empty until one succeeds, which keeps
// the item out of the final check.
struct FileSlot {
    std::wstring path;
    std::string last;
};

// last holds the round number last written; rounds start at 1, so 0 means the value was never
// written.
struct ValueSlot {
    HKEY root;
    std::wstring key;
    std::wstring name;
    DWORD last = 0;
};

// The buffer starts zeroed, so an empty string comes back when the folder cannot be resolved.
std::wstring ShellFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// CREATE_ALWAYS truncates an old file so the new text is all it holds; others may read or delete
// the file while it is open. A short write counts as a refusal, just like a failed one.
bool WriteWhole(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                 written == text.size();
    CloseHandle(file);
    return whole;
}

// Reads at most 256 bytes in one call and compares them with the whole expected text. A missing
// file counts as lost, and sharing all modes lets the check open a file that another program
// holds.
bool ReadsAs(const std::wstring& path, const std::string& text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char buffer[256] = {};
    DWORD read = 0;
    bool same = ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && std::string(buffer, read) == text;
    CloseHandle(file);
    return same;
}

// RegCreateKeyExW opens the key or makes it again, so a key removed between rounds is recreated by
// the next write.
bool WriteValue(ValueSlot& slot, DWORD value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(slot.root, slot.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    bool set = RegSetValueExW(key, slot.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                              sizeof(value)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

// RRF_RT_REG_DWORD makes a value of any other type fail the read, so it counts as lost, just like
// a missing value or another number.
bool ValueReadsAs(const ValueSlot& slot, DWORD expected)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    return RegGetValueW(slot.root, slot.key.c_str(), slot.name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) ==
               ERROR_SUCCESS &&
           value == expected;
}

// For printing only: each character at or above 128 becomes '?'.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Exit code 2 is kept for bad arguments or events that cannot be opened, apart from 1 for lost
    // or refused items.
    if (argc < 3)
        return 2;
    // The stop event is only waited on, and the ready event is only set.
    HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (stop == nullptr || ready == nullptr)
        return 2;

    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // Its own folders, and the neighbours' folders beside the suite's top folder under each base.
    const std::vector<std::wstring> folders = {
        ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Contoso",
        ShellFolder(CSIDL_APPDATA) + L"\\Contoso",
        ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Other Product",
        ShellFolder(CSIDL_APPDATA) + L"\\Other Product",
        std::wstring(system) + L"\\Other Product",
        ShellFolder(CSIDL_WINDOWS) + L"\\Other Product",
    };
    std::vector<FileSlot> files;
    for (const std::wstring& folder : folders) {
        for (int i = 0; i < kSlots; ++i)
            files.push_back({folder + L"\\neighbour-load-" + std::to_wstring(i) + L".dat", ""});
    }
    // Each slot index gets the same key path and value name under HKLM and under HKCU, so the two
    // roots are checked separately.
    std::vector<ValueSlot> values;
    for (int i = 0; i < kSlots; ++i) {
        values.push_back({HKEY_LOCAL_MACHINE, L"Software\\Contoso\\NeighbourLoad", L"slot" + std::to_wstring(i)});
        values.push_back({HKEY_CURRENT_USER, L"Software\\Contoso\\NeighbourLoad", L"slot" + std::to_wstring(i)});
    }

    unsigned long rounds = 0;
    unsigned long refused = 0;
    // Only the first 20 refusals are kept for printing, while refused counts every one.
    std::vector<std::string> refusals;
    DWORD started = GetTickCount();
    for (;;) {
        ++rounds;
        for (FileSlot& slot : files) {
            std::string text = "neighbour round " + std::to_string(rounds);
            if (WriteWhole(slot.path, text)) {
                slot.last = text;
            } else {
                ++refused;
                if (refusals.size() < 20)
                    refusals.push_back("write refused (" + std::to_string(GetLastError()) + "): " + Narrow(slot.path));
            }
        }
        for (ValueSlot& slot : values) {
            if (WriteValue(slot, rounds)) {
                slot.last = rounds;
            } else {
                ++refused;
                if (refusals.size() < 20)
                    refusals.push_back("value refused: " + Narrow(slot.key) + " : " + Narrow(slot.name));
            }
        }
        // Set once, after the first round has tried every item, so the caller can start its
        // uninstall knowing the items exist.
        if (rounds == 1)
            SetEvent(ready);
        // The 2 ms wait keeps rounds close together; the unsigned tick difference stays right
        // across a GetTickCount wraparound.
        if (WaitForSingleObject(stop, 2) == WAIT_OBJECT_0 || GetTickCount() - started > kLongestRunMs)
            break;
    }

    int lost = 0;
    for (const FileSlot& slot : files) {
        // Items never written are skipped here, so a refusal is counted only in refused, never
        // also as lost.
        if (!slot.last.empty() && !ReadsAs(slot.path, slot.last)) {
            ++lost;
            std::printf("lost: %s\n", Narrow(slot.path).c_str());
        }
        // The file is deleted whether or not it was lost; the folders themselves stay.
        DeleteFileW(slot.path.c_str());
    }
    for (const ValueSlot& slot : values) {
        if (slot.last != 0 && !ValueReadsAs(slot, slot.last)) {
            ++lost;
            std::printf("lost: %s : %s\n", Narrow(slot.key).c_str(), Narrow(slot.name).c_str());
        }
    }
    // Deleting the key takes all its values with it; RegDeleteKeyW succeeds here because the key
    // has no subkeys.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Contoso\\NeighbourLoad");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Contoso\\NeighbourLoad");
    for (const std::string& line : refusals)
        std::printf("%s\n", line.c_str());
    // Writes counts attempts, refused ones included: 10 rounds print 640.
    std::printf("neighbour-writer: %lu rounds, %lu writes, %lu refused, %d lost\n", rounds,
                rounds * static_cast<unsigned long>(files.size() + values.size()), refused, lost);
    std::fflush(stdout);
    return refused == 0 && lost == 0 ? 0 : 1;
}
