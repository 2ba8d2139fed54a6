// Making, finding and taking away one item of a suite installation, with the platform's own
// calls: files and shell links, the registry, services, the spooler, the driver-store model, SetupAPI
// devices and processes.
#include "suite_items.h"

#include "base/bounded_text.h"
#include "platform/difx/driver_store_model.h"

#include <psapi.h>
#include <setupapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <winspool.h>

#include <cfgmgr32.h>
#include <regstr.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// Drivers are added, listed and deleted in this one spooler environment, so a driver item is made,
// found and removed in the same place.
constexpr wchar_t kEnvironment[] = L"Windows x64";
// The monitor DLL named in the MONITOR_INFO_2W of every monitor item that MakeItem adds.
constexpr wchar_t kMonitorLibrary[] = L"localspl.dll";
constexpr wchar_t kPrintProcessor[] = L"winprint";
constexpr wchar_t kDataType[] = L"RAW";
// Appended to the Windows folder to find the published INF copies; ForEachOemInf searches with it.
constexpr wchar_t kOemInfPattern[] = L"\\inf\\oem*.inf";
// Searched in this order for the item's key; the first section whose value matches ends the search
// for that file. MakeOemInf writes under [Models], so its own copies match at the third entry.
constexpr const wchar_t* kModelSections[] = {L"Models.NTamd64", L"Models.NTx86", L"Models", L"Strings"};
// The spaces on both sides keep the switch apart from the quoted program path and the quoted mutex
// name: "C:\x\push.exe" --hold-mutex "Name".
constexpr wchar_t kHoldMutexSwitch[] = L" --hold-mutex ";
// RemoveDevice appends the device instance ID to this key to delete what stays in the registry
// after the class installer's removal.
constexpr wchar_t kEnumKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\";
// Polled in 50 ms steps by MakeItem, so at most about 100 checks before a mutex item counts as not
// made.
constexpr DWORD kMutexWaitMs = 5000;
// How long a service may take to start or to stop once asked, how long the service manager may
// be busy before it takes the request (a prefix made just before: measured up to 75 s), and the
// pause between two readings.
constexpr DWORD kServiceWaitMs = 30000;
// Counted from the first attempt to open the manager; busy errors in BringServiceInto also stretch
// its state deadline to this budget.
constexpr DWORD kServiceManagerWaitMs = 180000;
// The pause between two opening attempts and between two status readings in BringServiceInto.
constexpr DWORD kServicePollMs = 100;
// Refusals that are not busy errors; with a poll pause after each, ten of them give up after about
// one second.
constexpr int kServiceRequestTries = 10;
// Every path and text buffer of the helpers below has room for one item text.
constexpr size_t kPathCapacity = kItemTextCapacity;

// Compares whole null-terminated strings, ordinal and without case, as Windows compares file names
// and paths.
bool SameText(const wchar_t* a, const wchar_t* b)
{
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// A missing path gives INVALID_FILE_ATTRIBUTES, so a missing path is neither a folder nor a file.
bool IsFolder(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Creates every missing level at once; a folder that is already there counts as made, so making it
// twice succeeds.
bool MakeFolderChain(const wchar_t* path)
{
    int result = SHCreateDirectoryExW(nullptr, path, nullptr);
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS || result == ERROR_FILE_EXISTS;
}

// False when the path has no last component to drop, so no folder is made for a bare name.
bool MakeParentFolder(const wchar_t* path)
{
    wchar_t parent[kPathCapacity];
    CopyText(parent, path);
    return DropLastComponent(parent) && MakeFolderChain(parent);
}

// CREATE_NEW fails when the file exists, so nothing is overwritten; a short write also counts as a
// failure.
bool WriteNewFile(const wchar_t* path, const void* bytes, DWORD size)
{
    bool written = false;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        written = WriteFile(file, bytes, size, &done, nullptr) && done == size;
        CloseHandle(file);
    }
    return written;
}

// Any code unit above 0x7F, including each half of a surrogate pair, makes the text non-ASCII.
bool IsAscii(const wchar_t* text)
{
    for (; *text; ++text) {
        if (*text > 0x7F)
            return false;
    }
    return true;
}

// Compares only the last four characters without case: "SUITE.INF" matches, "a.inf.txt" does not.
bool HasInfExtension(const wchar_t* path)
{
    size_t length = wcslen(path);
    return length >= 4 && _wcsicmp(path + length - 4, L".inf") == 0;
}

// Text files are UTF-8. An INF file is kept as Windows keeps its own: ASCII as it is, any
// other text as UTF-16 with a byte order mark, the only Unicode form that the profile and
// INF readers recognise (UTF-8 without a mark they read in the ANSI code page).
bool WriteText(const wchar_t* path, const wchar_t* text)
{
    // The mark is the first wide character; the byte count covers the mark and the text but no
    // terminator, e.g. 5 characters of text write 12 bytes.
    if (HasInfExtension(path) && !IsAscii(text)) {
        std::wstring marked = L"\xFEFF";
        marked += text;
        return WriteNewFile(path, marked.data(), static_cast<DWORD>(marked.size() * sizeof(wchar_t)));
    }
    // Four bytes per wide character leave room for the longest UTF-8 form of a full item text.
    // With -1 the conversion counts the terminator, so length - 1 bytes are written; a failed
    // conversion returns 0 and nothing is written.
    char narrow[kItemTextCapacity * 4];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof(narrow), nullptr, nullptr);
    return length > 0 && WriteNewFile(path, narrow, static_cast<DWORD>(length - 1));
}

// A folder and everything in it (--remove only).
void DeleteTree(const wchar_t* folder)
{
    // Removes depth first: each subfolder is emptied by the recursive call before its own
    // RemoveDirectoryW.
    wchar_t pattern[kPathCapacity];
    CopyText(pattern, folder);
    AppendText(pattern, L"\\*");
    WIN32_FIND_DATAW found = {};
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // Without this skip the walk would recurse into the folder itself and its parent.
            if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0)
                continue;
            wchar_t path[kPathCapacity];
            CopyText(path, folder);
            AppendText(path, L"\\");
            AppendText(path, found.cFileName);
            // Clears read-only and similar attributes first, since DeleteFileW and
            // RemoveDirectoryW fail on a read-only entry.
            SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(path);
            else
                DeleteFileW(path);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Fails and leaves the folder when anything inside could not be deleted; errors are not
    // reported.
    RemoveDirectoryW(folder);
}

// Empty folders above a path, up to (not including) the stop folder.
void RemoveEmptyParents(const wchar_t* path, const wchar_t* stopFolder)
{
    // Climbs one level per pass while the current folder lies strictly inside the stop folder.
    // Example: path C:\A\B\C\f.txt with stop folder C:\A tries C:\A\B\C, then C:\A\B, and stops at
    // C:\A. The first folder that is not empty ends the climb; an empty stop folder removes
    // nothing.
    wchar_t current[kPathCapacity];
    CopyText(current, path);
    size_t stopLength = wcslen(stopFolder);
    while (DropLastComponent(current) && stopLength > 0 && wcslen(current) > stopLength &&
           _wcsnicmp(current, stopFolder, stopLength) == 0 && current[stopLength] == L'\\') {
        if (!RemoveDirectoryW(current))
            break;
    }
}

// ---- shell links -----------------------------------------------------------------------------

bool MakeShortcut(const wchar_t* path, const wchar_t* target)
{
    bool made = false;
    // S_FALSE (already initialised on this thread) also counts as success and is balanced by
    // CoUninitialize below; a failed call, such as another apartment mode, is not balanced.
    HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        wchar_t folder[kPathCapacity];
        CopyText(folder, target);
        // The shortcut's working directory is the folder of its target.
        DropLastComponent(folder);
        if (SUCCEEDED(link->SetPath(target)) && SUCCEEDED(link->SetWorkingDirectory(folder)) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            // Checking the file as well confirms that Save left a file at the path, since
            // ItemPresent looks for that file.
            made = SUCCEEDED(file->Save(path, TRUE)) && IsFile(path);
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return made;
}

// ---- registry --------------------------------------------------------------------------------

bool KeyExists(HKEY root, const wchar_t* path)
{
    // Opening with read access is enough to tell that the key exists; the key is closed at once.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool ValueExists(HKEY root, const wchar_t* path, const wchar_t* name)
{
    // Any value type counts and no data is read; a null or empty name asks about the key's default
    // value.
    return RegGetValueW(root, path, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Creates the key and any missing keys above it. A value is written only when a name is given, so
// a registry key item with no value name just makes the key. The size includes the terminator.
bool SetStringValue(HKEY root, const wchar_t* path, const wchar_t* name, const wchar_t* data)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG result = ERROR_SUCCESS;
    if (name && name[0] != L'\0')
        result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

// `bytes` is the buffer size in bytes. The buffer is cleared first so a failed read leaves "".
// Only REG_SZ data is accepted.
bool ReadStringValue(HKEY key, const wchar_t* subkey, const wchar_t* name, wchar_t* data, DWORD bytes)
{
    data[0] = L'\0';
    return RegGetValueW(key, subkey, name, RRF_RT_REG_SZ, nullptr, data, &bytes) == ERROR_SUCCESS;
}

// The subkeys of a class key whose identifying value is `text`: with `withChild` those that
// hold the other vendor's subkey, else those that do not. Calls found(name) for each.
template <class Found> void ForEachClassEntry(const SuiteItem& item, Found found)
{
    // `item.source` is the class key below HKLM. Matching names are gathered and the key is closed
    // before `found` runs, so a callback that deletes subkeys does not shift the enumeration
    // index.
    HKEY classKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, item.source, 0, KEY_READ, &classKey) != ERROR_SUCCESS)
        return;
    std::vector<std::wstring> matches;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(classKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        wchar_t value[512];
        // The identifying value must equal `item.data` exactly, with case; subkeys without that
        // value are skipped.
        if (!ReadStringValue(classKey, name, kIdentifyingValue, value, sizeof(value)) || wcscmp(value, item.data) != 0)
            continue;
        wchar_t child[512];
        CopyText(child, name);
        AppendText(child, L"\\");
        AppendText(child, kVendorChildKey);
        // With vendorChild set only entries holding the vendor child count, without it only
        // entries lacking it, so the suite's entry and the neighbour's entry with the same text
        // stay apart.
        if (KeyExists(classKey, child) == item.vendorChild)
            matches.push_back(name);
    }
    RegCloseKey(classKey);
    for (const std::wstring& match : matches)
        found(match.c_str());
}

bool MakeClassEntry(const SuiteItem& item)
{
    // The next free four-digit instance subkey, as device installation numbers them.
    wchar_t path[kPathCapacity];
    // Example: with 0000 and 0001 present, 0002 is the first missing key and the loop stops with
    // `path` naming it.
    for (unsigned number = 0; number < 10000; ++number) {
        wchar_t name[8];
        // Zero-padded to four digits: 7 becomes "0007".
        _snwprintf(name, 7, L"%04u", number);
        name[7] = L'\0';
        CopyText(path, item.source);
        AppendText(path, L"\\");
        AppendText(path, name);
        if (!KeyExists(HKEY_LOCAL_MACHINE, path))
            break;
    }
    // Creating the subkey and its identifying value in one call makes the entry that
    // ForEachClassEntry finds.
    bool made = SetStringValue(HKEY_LOCAL_MACHINE, path, kIdentifyingValue, item.data);
    if (made && item.vendorChild) {
        AppendText(path, L"\\");
        AppendText(path, kVendorChildKey);
        // The child key is what ForEachClassEntry checks for, so this entry is found by items with
        // vendorChild set.
        made = SetStringValue(HKEY_LOCAL_MACHINE, path, L"Vendor", L"Contoso");
    }
    return made;
}

// ---- services ---------------------------------------------------------------------------------

// The service's current state, or 0 when it cannot be read.
DWORD ServiceState(const wchar_t* name)
{
    // 0 is not one of the SERVICE_* states, which start at 1, so an unreadable service never
    // counts as running.
    DWORD state = 0;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager) {
        SC_HANDLE service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS);
        if (service) {
            SERVICE_STATUS status = {};
            if (QueryServiceStatus(service, &status))
                state = status.dwCurrentState;
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
    }
    return state;
}

// A request refused while the service manager is busy starting the services of the prefix
// itself: just after a prefix is made, Wine's service manager refuses a start for as long as
// it starts others (1055, its start lock), and a start that falls among them times out after
// its 10 s pipe wait (1053). A call that finds the manager's RPC end point not (yet or any
// more) listening fails with 1722. It is made again until the manager's budget is spent.
bool ManagerBusy(DWORD error)
{
    // These three errors are retried within kServiceManagerWaitMs; any other error ends the
    // attempt.
    return error == ERROR_SERVICE_DATABASE_LOCKED || error == ERROR_SERVICE_REQUEST_TIMEOUT ||
           error == RPC_S_SERVER_UNAVAILABLE;
}

// Starts (wanted SERVICE_RUNNING) or stops (SERVICE_STOPPED) the service and waits until it
// reports that state. A pending state is waited out before the request is made. `busyMs` and
// `busyError` tell how long the service manager was busy before it took the request.
bool BringServiceInto(const wchar_t* name, DWORD wanted, ULONGLONG& busyMs, DWORD& busyError)
{
    // Both outputs start at zero, so a request taken at once reports no busy time.
    busyMs = 0;
    busyError = 0;
    const ULONGLONG opening = GetTickCount64();
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;
    DWORD error = ERROR_SUCCESS;
    // Opened again while the manager is busy, as the requests below are made again.
    for (bool opened = false; !opened;) {
        manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (manager != nullptr)
            service = OpenServiceW(manager, name, SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP);
        // With both handles open, ERROR_TIMEOUT becomes the error reported if the state loop below
        // runs out of time without another error.
        error = manager != nullptr && service != nullptr ? ERROR_TIMEOUT : GetLastError();
        // The opening loop ends when the service is opened, when the error is not a busy one, or
        // when the manager budget is spent. In the last two cases the service handle stays null
        // and the state loop does not run.
        opened = service != nullptr || !ManagerBusy(error) || GetTickCount64() - opening >= kServiceManagerWaitMs;
        if (!opened) {
            if (manager != nullptr)
                CloseServiceHandle(manager);
            manager = nullptr;
            Sleep(kServicePollMs);
        }
    }
    // Reached only when the manager itself could not be opened; the open failure is left as the
    // thread's last error.
    if (!manager) {
        SetLastError(error);
        return false;
    }
    bool there = false;
    const ULONGLONG start = GetTickCount64();
    // Starts at 30 s; busy errors move it to 180 s after `start`, and an accepted request resets
    // it to 30 s after acceptance.
    ULONGLONG deadline = start + kServiceWaitMs;
    bool asked = false;
    int refusals = 0;
    while (service && !there && GetTickCount64() < deadline) {
        SERVICE_STATUS status = {};
        if (!QueryServiceStatus(service, &status)) {
            error = GetLastError();
            if (!ManagerBusy(error))
                break;
            busyError = error;
            deadline = start + kServiceManagerWaitMs;
            Sleep(kServicePollMs);
            continue;
        }
        there = status.dwCurrentState == wanted;
        // Start and stop are requested only from a settled state; pending states are polled until
        // they settle.
        bool settled = status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_STOPPED;
        // `asked` makes sure an accepted request is sent only once; after that the loop only
        // polls. Example: a stopped service with wanted SERVICE_RUNNING is started once, then read
        // while START_PENDING until it reports SERVICE_RUNNING.
        if (!there && settled && !asked) {
            bool accepted = wanted == SERVICE_RUNNING ? StartServiceW(service, 0, nullptr) != FALSE
                                                      : ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
            DWORD refusal = accepted ? 0 : GetLastError();
            if (accepted) {
                asked = true;
                deadline = GetTickCount64() + kServiceWaitMs;
                // Busy time is measured from `start` to acceptance, and only when a busy error was
                // seen first.
                if (busyError != 0)
                    busyMs = GetTickCount64() - start;
            } else if (ManagerBusy(refusal)) {
                error = refusal;
                busyError = refusal;
                deadline = start + kServiceManagerWaitMs;
            } else {
                // Just after the service's last process has ended the request may be refused
                // (Wine: error 1359): it is made again after a poll, a few times.
                error = refusal;
                // The tenth such refusal ends the loop with that refusal as the error.
                if (++refusals == kServiceRequestTries)
                    break;
            }
        }
        if (!there)
            Sleep(kServicePollMs);
    }
    // When the service never reached the state after the manager was busy, the busy time covers
    // the whole wait.
    if (!there && busyError != 0)
        busyMs = GetTickCount64() - start;
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    // Leaves the last failure or refusal as the thread's last error for the caller.
    if (!there)
        SetLastError(error);
    return there;
}

// ---- spooler ----------------------------------------------------------------------------------

template <class Visit> void ForEachName(DWORD (*enumerate)(BYTE*, DWORD, DWORD*, DWORD*), Visit visit)
{
    // The first call with no buffer only asks for the size; with no entries `needed` stays 0 and
    // `visit` is never called.
    DWORD needed = 0;
    DWORD count = 0;
    enumerate(nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 16);
    if (needed && enumerate(buffer.data(), needed, &needed, &count)) {
        for (DWORD i = 0; i < count; ++i)
            visit(reinterpret_cast<wchar_t**>(buffer.data())[i]);  // the name is the first field
    }
}

// Adapts EnumPrinterDriversW to the signature ForEachName takes, fixed to the local server,
// kEnvironment and level 1.
DWORD EnumerateDrivers(BYTE* buffer, DWORD size, DWORD* needed, DWORD* count)
{
    return EnumPrinterDriversW(nullptr, const_cast<wchar_t*>(kEnvironment), 1, buffer, size, needed, count);
}

// The same adapter for EnumMonitorsW at level 1.
DWORD EnumerateMonitors(BYTE* buffer, DWORD size, DWORD* needed, DWORD* count)
{
    return EnumMonitorsW(nullptr, 1, buffer, size, needed, count);
}

bool NameListed(DWORD (*enumerate)(BYTE*, DWORD, DWORD*, DWORD*), const wchar_t* name)
{
    bool listed = false;
    // Exact, case-sensitive comparison of every listed name.
    ForEachName(enumerate, [&](const wchar_t* found) { listed = listed || wcscmp(found, name) == 0; });
    return listed;
}

// The queue of that name, and on that driver when one is given: two descriptions may name the
// same queue on drivers of their own.
bool PrinterExists(const wchar_t* name, const wchar_t* driver)
{
    // Opens the queue with no defaults; a failed open means no queue of that name.
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<wchar_t*>(name), &printer, nullptr))
        return false;
    bool exists = true;
    // With no driver given, the queue name alone decides. Example: queue "Suite Printer" on driver
    // A is not present for an item that names driver B.
    if (driver[0] != L'\0') {
        DWORD needed = 0;
        GetPrinterW(printer, 2, nullptr, 0, &needed);
        // At least one byte, so data() points into the vector even when the size query fails.
        std::vector<BYTE> buffer(needed > 0 ? needed : 1);
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
        exists = needed > 0 && GetPrinterW(printer, 2, buffer.data(), needed, &needed) && info->pDriverName &&
                 wcscmp(info->pDriverName, driver) == 0;
    }
    ClosePrinter(printer);
    return exists;
}

bool MakeDriver(const SuiteItem& item)
{
    DRIVER_INFO_3W info = {};
    // cVersion 3, with one file serving as both driver and configuration file and `item.data` as
    // the data file, as the header's `source` and `data` fields describe.
    info.cVersion = 3;
    info.pName = const_cast<wchar_t*>(item.name);
    info.pEnvironment = const_cast<wchar_t*>(kEnvironment);
    info.pDriverPath = const_cast<wchar_t*>(item.source);
    info.pDataFile = const_cast<wchar_t*>(item.data);
    info.pConfigFile = const_cast<wchar_t*>(item.source);
    // APD_COPY_NEW_FILES lets the spooler copy the named files into its driver folder.
    return AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&info), APD_COPY_NEW_FILES) != FALSE;
}

bool MakePrinter(const SuiteItem& item)
{
    PRINTER_INFO_2W info = {};
    // A local queue on the port in `item.data` and the driver in `item.source`, printed through
    // winprint as RAW.
    info.pPrinterName = const_cast<wchar_t*>(item.name);
    info.pPortName = const_cast<wchar_t*>(item.data);
    info.pDriverName = const_cast<wchar_t*>(item.source);
    info.pPrintProcessor = const_cast<wchar_t*>(kPrintProcessor);
    info.pDatatype = const_cast<wchar_t*>(kDataType);
    info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
    // The returned handle only proves that the queue was made and is closed at once.
    HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
    if (printer)
        ClosePrinter(printer);
    return printer != nullptr;
}

// ---- driver store and OEM INF copies -----------------------------------------------------------

void InfFolder(wchar_t (&folder)[MAX_PATH])
{
    // The published INF copies lie in the Windows folder's inf subfolder.
    GetWindowsDirectoryW(folder, MAX_PATH);
    AppendText(folder, L"\\inf");
}

bool SameFile(const wchar_t* a, const wchar_t* b)
{
    // Both paths are made full and compared without case, so a relative path and its absolute form
    // match; a path whose full form does not fit fails.
    wchar_t fullA[kPathCapacity];
    wchar_t fullB[kPathCapacity];
    DWORD lengthA = GetFullPathNameW(a, kPathCapacity, fullA, nullptr);
    DWORD lengthB = GetFullPathNameW(b, kPathCapacity, fullB, nullptr);
    return lengthA && lengthA < kPathCapacity && lengthB && lengthB < kPathCapacity && SameText(fullA, fullB);
}

// The published name of the store package installed from `inf`, or "".
void FindPackage(const wchar_t* inf, wchar_t (&published)[MAX_PATH])
{
    // Walks the store records until one whose original INF value names the same file as `inf`; the
    // record's key name is the published name. A missing store key or no match leaves "".
    published[0] = L'\0';
    HKEY store = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverStoreKey, 0, KEY_READ, &store) != ERROR_SUCCESS)
        return;
    wchar_t name[MAX_PATH];
    for (DWORD index = 0; published[0] == L'\0'; ++index) {
        DWORD length = MAX_PATH;
        if (RegEnumKeyExW(store, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        wchar_t original[kPathCapacity];
        if (ReadStringValue(store, name, kDriverStoreOriginalInfValue, original, sizeof(original)) && SameFile(original, inf))
            CopyText(published, name);
    }
    RegCloseKey(store);
}

bool PackagePresent(const SuiteItem& item)
{
    // A package counts only when both its store record and its published copy in the INF folder
    // exist.
    wchar_t published[MAX_PATH];
    wchar_t copy[MAX_PATH];
    FindPackage(item.name, published);
    InfFolder(copy);
    AppendText(copy, L"\\");
    AppendText(copy, published);
    return published[0] != L'\0' && IsFile(copy);
}

// The first oem<N>.inf that neither a file nor a store record uses.
bool FreePublishedName(wchar_t (&published)[MAX_PATH], wchar_t (&copy)[MAX_PATH])
{
    // Checks both the copy and the record, so a name used by a copy without a record, or a record
    // without a copy, is not reused. Example: with oem0.inf and oem1.inf used, oem2.inf is
    // returned.
    for (unsigned number = 0; number < 10000; ++number) {
        _snwprintf(published, MAX_PATH - 1, L"oem%u.inf", number);
        published[MAX_PATH - 1] = L'\0';
        InfFolder(copy);
        AppendText(copy, L"\\");
        AppendText(copy, published);
        wchar_t record[kPathCapacity];
        CopyText(record, kDriverStoreKey);
        AppendText(record, L"\\");
        AppendText(record, published);
        if (!IsFile(copy) && !KeyExists(HKEY_LOCAL_MACHINE, record))
            return true;
    }
    return false;
}

bool MakePackage(const SuiteItem& item)
{
    wchar_t published[MAX_PATH];
    wchar_t copy[MAX_PATH];
    wchar_t record[kPathCapacity];
    // The copy fails if the published file appeared meanwhile. The record stores the original INF
    // path that FindPackage later compares with SameFile.
    bool made = FreePublishedName(published, copy) && CopyFileW(item.name, copy, TRUE);
    if (made) {
        CopyText(record, kDriverStoreKey);
        AppendText(record, L"\\");
        AppendText(record, published);
        made = SetStringValue(HKEY_LOCAL_MACHINE, record, kDriverStoreOriginalInfValue, item.name);
    }
    return made;
}

// Only the package recorded for this item's INF is removed; with no record nothing is touched.
void RemovePackage(const SuiteItem& item)
{
    wchar_t published[MAX_PATH];
    FindPackage(item.name, published);
    if (published[0] == L'\0')
        return;
    wchar_t copy[MAX_PATH];
    InfFolder(copy);
    AppendText(copy, L"\\");
    AppendText(copy, published);
    DeleteFileW(copy);
    // Replaces what follows the last dot of the published copy's name with the precompiled
    // extension, to delete that sibling file too.
    wcscpy(wcsrchr(copy, L'.') + 1, kDriverStorePrecompiledExtension);
    DeleteFileW(copy);
    wchar_t record[kPathCapacity];
    CopyText(record, kDriverStoreKey);
    AppendText(record, L"\\");
    AppendText(record, published);
    // RegDeleteTreeW empties the record and RegDeleteKeyW then deletes the record key itself.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, record);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, record);
}

// Calls found(path) for every oem*.inf whose model sections hold "key = value".
template <class Found> void ForEachOemInf(const SuiteItem& item, Found found)
{
    // `folder` ends in a backslash so each found file name can be appended directly.
    wchar_t folder[MAX_PATH];
    wchar_t pattern[MAX_PATH];
    GetWindowsDirectoryW(folder, MAX_PATH);
    CopyText(pattern, folder);
    AppendText(pattern, kOemInfPattern);
    AppendText(folder, L"\\inf\\");
    // Paths are gathered and the search closed before `found` runs, so a callback that deletes the
    // files does not disturb the search.
    std::vector<std::wstring> matches;
    WIN32_FIND_DATAW data = {};
    HANDLE search = FindFirstFileW(pattern, &data);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        wchar_t path[MAX_PATH];
        CopyText(path, folder);
        AppendText(path, data.cFileName);
        for (const wchar_t* section : kModelSections) {
            wchar_t value[MAX_PATH] = {};
            // Looks up `item.source` as the key in each section; a missing key or section gives
            // the default "".
            GetPrivateProfileStringW(section, item.source, L"", value, MAX_PATH, path);
            if (wcscmp(value, item.data) == 0) {
                matches.push_back(path);
                break;
            }
        }
    } while (FindNextFileW(search, &data));
    FindClose(search);
    for (const std::wstring& match : matches)
        found(match.c_str());
}

bool MakeOemInf(const SuiteItem& item)
{
    wchar_t published[MAX_PATH];
    wchar_t copy[MAX_PATH];
    wchar_t text[kItemTextCapacity];
    // A minimal INF: a [Version] signature and a [Models] line "key = value" from `item.source`
    // and `item.data`, which ForEachOemInf finds.
    CopyText(text, L"[Version]\r\nSignature=\"$Windows NT$\"\r\n\r\n[Models]\r\n");
    AppendText(text, item.source);
    AppendText(text, L" = ");
    AppendText(text, item.data);
    AppendText(text, L"\r\n");
    // Written through WriteText, so a copy with non-ASCII text gets the UTF-16 form that the
    // profile reader recognises.
    return FreePublishedName(published, copy) && WriteText(copy, text);
}

// ---- devices -------------------------------------------------------------------------------------

// True when the device exists; its configuration flags in `flags` (0 when it has none).
bool ReadDevice(const wchar_t* id, DWORD& flags)
{
    // An empty device set with no class; the device is opened by its instance ID, and a device
    // without config flags reports 0.
    flags = 0;
    bool exists = false;
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    if (SetupDiOpenDeviceInfoW(set, id, nullptr, 0, &device)) {
        exists = true;
        DWORD value = 0;
        if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, nullptr, reinterpret_cast<BYTE*>(&value),
                                              sizeof(value), nullptr))
            flags = value;
    }
    SetupDiDestroyDeviceInfoList(set);
    return exists;
}

bool MakeDevice(const SuiteItem& item)
{
    GUID deviceClass = {};
    wchar_t classText[64];
    // The GUID text is copied into a small buffer and must parse as a braced GUID string, or
    // nothing is made.
    CopyText(classText, item.source);
    if (CLSIDFromString(classText, &deviceClass) != NOERROR)
        return false;
    bool made = false;
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    DWORD flags = 0;
    // A device that an uninstall only marked for reinstallation is still there: taken back by
    // clearing its flags, as a new install of the suite does.
    bool opened = SetupDiOpenDeviceInfoW(set, item.name, nullptr, 0, &device) != FALSE;
    // An existing device is reused; otherwise one is created under the class and registered.
    // Either way its config flags are set to 0, which clears CONFIGFLAG_REINSTALL so ItemPresent
    // counts it again.
    if (opened || (SetupDiCreateDeviceInfoW(set, item.name, &deviceClass, nullptr, nullptr, 0, &device) &&
                   SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr)))
        made = SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, reinterpret_cast<const BYTE*>(&flags),
                                                 sizeof(flags)) != FALSE;
    SetupDiDestroyDeviceInfoList(set);
    return made;
}

void RemoveDevice(const SuiteItem& item)
{
    // The class installer's removal runs first; the Enum key deletions below remove what it leaves
    // behind.
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        if (SetupDiOpenDeviceInfoW(set, item.name, nullptr, 0, &device))
            SetupDiCallClassInstaller(DIF_REMOVE, set, &device);
        SetupDiDestroyDeviceInfoList(set);
    }
    wchar_t key[kPathCapacity];
    CopyText(key, kEnumKey);
    AppendText(key, item.name);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
    // Example: for ROOT\X\0000 this deletes ROOT\X\0000 and then ROOT\X, which RegDeleteKeyW
    // leaves in place while other instances remain.
    DropLastComponent(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);  // the device key, when no other instance is left
}

// ---- processes -------------------------------------------------------------------------------------

// Calls found(process id) for every process whose executable has the name.
template <class Found> void ForEachProcess(const wchar_t* name, Found found)
{
    // Looks at no more than 1024 process IDs. Processes that cannot be opened for query and read
    // are skipped, so they neither count nor are ended.
    DWORD ids[1024];
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof(ids), &bytes))
        return;
    for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        if (!process)
            continue;
        wchar_t baseName[MAX_PATH] = {};
        bool match = GetModuleBaseNameW(process, nullptr, baseName, MAX_PATH) && SameText(baseName, name);
        CloseHandle(process);
        if (match)
            found(ids[i]);
    }
}

// True while at least `instances` processes of the name run.
bool ProcessRunning(const wchar_t* name, unsigned instances)
{
    // An `instances` of 0 or 1 asks for one process; with 2 asked and one running it is false.
    unsigned running = 0;
    ForEachProcess(name, [&](DWORD) { ++running; });
    return running >= (instances > 1 ? instances : 1);
}

bool MutexExists(const wchar_t* name)
{
    // The handle is closed at once, so checking does not keep the mutex alive after its owner
    // ends.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (mutex)
        CloseHandle(mutex);
    return mutex != nullptr;
}

constexpr int kProgramStartTries = 5;
constexpr DWORD kProgramStartPauseMs = 200;

bool StartProgram(const SuiteItem& item)
{
    // Twice the path capacity holds the quoted program path, the switch and the quoted mutex name.
    wchar_t commandLine[kPathCapacity * 2];
    CopyText(commandLine, L"\"");
    AppendText(commandLine, item.source);
    AppendText(commandLine, L"\"");
    if (item.data[0] != L'\0') {
        AppendText(commandLine, kHoldMutexSwitch);
        AppendText(commandLine, L"\"");
        AppendText(commandLine, item.data);
        AppendText(commandLine, L"\"");
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // Detached, with no handles of ours: the program outlives the installer. A start refused
    // while another copy of the program is still starting (Wine: error 1359) is asked again
    // after a pause, a few times.
    bool started = false;
    // The first attempt starts at once; each retry waits 200 ms first, so five attempts span about
    // 0.8 s.
    for (int tries = 0; !started && tries < kProgramStartTries; ++tries) {
        if (tries > 0)
            Sleep(kProgramStartPauseMs);
        // The program path is given both as the application name and quoted as the command line's
        // first token; no handles are inherited.
        started = CreateProcessW(item.source, commandLine, nullptr, nullptr, FALSE,
                                 DETACHED_PROCESS | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process) != FALSE;
    }
    // The handles are closed at once so this process keeps nothing of the started program.
    if (started) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return started;
}

}  // namespace

// Each kind is checked with the same helper that RemoveItem's counterpart undoes; an unknown kind
// counts as absent.
bool ItemPresent(const SuiteItem& item)
{
    bool present = false;
    DWORD flags = 0;
    switch (item.kind) {
    case KIND_FOLDER: present = IsFolder(item.name); break;
    case KIND_FILE:
    case KIND_SHORTCUT: present = IsFile(item.name); break;
    case KIND_REGISTRY_KEY: present = KeyExists(item.root, item.name); break;
    case KIND_REGISTRY_VALUE: present = ValueExists(item.root, item.name, item.source); break;
    case KIND_CLASS_ENTRY: ForEachClassEntry(item, [&](const wchar_t*) { present = true; }); break;
    case KIND_PRINTER_DRIVER: present = NameListed(EnumerateDrivers, item.name); break;
    case KIND_MONITOR: present = NameListed(EnumerateMonitors, item.name); break;
    case KIND_PRINTER: present = PrinterExists(item.name, item.source); break;
    case KIND_DRIVER_PACKAGE: present = PackagePresent(item); break;
    case KIND_OEM_INF: ForEachOemInf(item, [&](const wchar_t*) { present = true; }); break;
    // A device marked for reinstallation has been handed back to Windows: no longer the suite's.
    case KIND_DEVICE: present = ReadDevice(item.name, flags) && (flags & CONFIGFLAG_REINSTALL) == 0; break;
    case KIND_PROCESS: present = ProcessRunning(item.name, item.instance); break;
    case KIND_MUTEX: present = MutexExists(item.name); break;
    case KIND_SERVICE: present = ServiceState(item.name) == SERVICE_RUNNING; break;
    }
    return present;
}

bool MakeItem(const SuiteItem& item, const wchar_t* shipFolder, const wchar_t* toolFolder,
              const wchar_t* descriptionPath, MakeOutcome& outcome)
{
    outcome = MakeOutcome{};
    // An item already present is left as it is and reported as made, so installing twice changes
    // nothing.
    outcome.already = ItemPresent(item);
    if (outcome.already)
        return true;
    bool made = false;
    wchar_t source[kPathCapacity];
    switch (item.kind) {
    // A folder gets a Suite.ini marker unless it is bare or the marker is already there; bare
    // folders stay empty.
    case KIND_FOLDER:
        CopyText(source, item.name);
        AppendText(source, L"\\Suite.ini");
        made = MakeFolderChain(item.name) &&
               (item.bare || IsFile(source) || WriteText(source, L"[Suite]\r\nFolder=demo\r\n"));
        break;
    case KIND_FILE:
        // The parent folders come first; text is written with WriteText, which fails if the file
        // already exists.
        made = MakeParentFolder(item.name);
        if (made && item.content == CONTENT_TEXT) {
            made = WriteText(item.name, item.data);
        } else if (made) {
            if (item.content == CONTENT_DESCRIPTION) {
                CopyText(source, descriptionPath);
            } else {
                // The waiting program is copied from the tools' folder, shipped files from the
                // ship folder, each joined with the file name in `item.source`.
                CopyText(source, item.content == CONTENT_IDLE_PROGRAM ? toolFolder : shipFolder);
                AppendText(source, L"\\");
                AppendText(source, item.source);
            }
            // TRUE makes the copy fail rather than overwrite an existing file.
            made = CopyFileW(source, item.name, TRUE) != FALSE;
        }
        break;
    case KIND_SHORTCUT: made = MakeParentFolder(item.name) && MakeShortcut(item.name, item.source); break;
    case KIND_REGISTRY_KEY:
    // Keys and values share one call: a key item with no value name only creates the key.
    case KIND_REGISTRY_VALUE: made = SetStringValue(item.root, item.name, item.source, item.data); break;
    case KIND_CLASS_ENTRY: made = MakeClassEntry(item); break;
    case KIND_PRINTER_DRIVER: made = MakeDriver(item); break;
    case KIND_MONITOR: {
        // Name, no environment, and the monitor DLL, in the field order of MONITOR_INFO_2W.
        MONITOR_INFO_2W info = {const_cast<wchar_t*>(item.name), nullptr, const_cast<wchar_t*>(kMonitorLibrary)};
        made = AddMonitorW(nullptr, 2, reinterpret_cast<BYTE*>(&info)) != FALSE;
        break;
    }
    case KIND_SERVICE:
        made = BringServiceInto(item.name, SERVICE_RUNNING, outcome.managerBusyMs, outcome.managerBusyError);
        break;
    case KIND_PRINTER: made = MakePrinter(item); break;
    case KIND_DRIVER_PACKAGE: made = MakePackage(item); break;
    case KIND_OEM_INF: made = MakeOemInf(item); break;
    case KIND_DEVICE: made = MakeDevice(item); break;
    case KIND_PROCESS: made = StartProgram(item); break;
    case KIND_MUTEX:
        // The scan-push program creates it as it starts.
        for (DWORD waited = 0; !made && waited < kMutexWaitMs; waited += 50) {
            made = MutexExists(item.name);
            if (!made)
                Sleep(50);
        }
        break;
    }
    return made;
}

// Every removal ignores failures; the kinds below undo what MakeItem made.
void RemoveItem(const SuiteItem& item)
{
    switch (item.kind) {
    case KIND_FOLDER: DeleteTree(item.name); break;
    case KIND_FILE:
    case KIND_SHORTCUT:
        // Read-only is cleared first, since DeleteFileW fails on a read-only file.
        SetFileAttributesW(item.name, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(item.name);
        break;
    case KIND_REGISTRY_KEY:
        RegDeleteTreeW(item.root, item.name);
        RegDeleteKeyW(item.root, item.name);
        break;
    // Deletes only the named value and leaves the key.
    case KIND_REGISTRY_VALUE: RegDeleteKeyValueW(item.root, item.name, item.source); break;
    case KIND_CLASS_ENTRY:
        // Only entries whose vendor child state matches the item's are deleted, so a neighbour
        // entry survives the removal of the suite's entry.
        ForEachClassEntry(item, [&](const wchar_t* name) {
            wchar_t path[kPathCapacity];
            CopyText(path, item.source);
            AppendText(path, L"\\");
            AppendText(path, name);
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
        });
        break;
    case KIND_PRINTER_DRIVER:
        DeletePrinterDriverExW(nullptr, const_cast<wchar_t*>(kEnvironment), const_cast<wchar_t*>(item.name), 0, 0);
        break;
    case KIND_MONITOR: DeleteMonitorW(nullptr, nullptr, const_cast<wchar_t*>(item.name)); break;
    case KIND_PRINTER: {
        HANDLE printer = nullptr;
        // Deleting a queue needs it opened with full printer access.
        PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (OpenPrinterW(const_cast<wchar_t*>(item.name), &printer, &access)) {
            DeletePrinter(printer);
            ClosePrinter(printer);
        }
        break;
    }
    case KIND_DRIVER_PACKAGE: RemovePackage(item); break;
    case KIND_OEM_INF:
        ForEachOemInf(item, [](const wchar_t* path) { DeleteFileW(path); });
        break;
    case KIND_DEVICE: RemoveDevice(item); break;
    case KIND_PROCESS:
        ForEachProcess(item.name, [](DWORD id) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
            if (process) {
                // Each process is given up to 2 s to exit before the next one is handled.
                TerminateProcess(process, 0);
                WaitForSingleObject(process, 2000);
                CloseHandle(process);
            }
        });
        break;
    case KIND_MUTEX: break;  // goes with the program that holds it
    // As a fresh Wine prefix has it: Wine's spooler calls work whether it runs or not.
    case KIND_SERVICE: {
        ULONGLONG busyMs = 0;
        DWORD busyError = 0;
        // Stopping uses the same waits and retries as starting; the busy figures are not reported.
        BringServiceInto(item.name, SERVICE_STOPPED, busyMs, busyError);
        break;
    }
    }
    // Only path kinds with a stop folder climb; the climb stops at the first folder that is not
    // empty.
    if (item.stopFolder[0] != L'\0' &&
        (item.kind == KIND_FOLDER || item.kind == KIND_FILE || item.kind == KIND_SHORTCUT))
        RemoveEmptyParents(item.name, item.stopFolder);
}
