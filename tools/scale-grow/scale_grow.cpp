// scale-grow.exe: grows the machine of a prefix in one dimension at a time for the scale
// measurement (tools/scale.sh), and times alone the platform calls whose cost grows with it.
//
//   scale-grow.exe queues N                  other vendors' queues "Scale Queue NNNN": exactly N
//   scale-grow.exe suite-queues N DRIVER...  queues of the suite's drivers "Scale Suite Queue NN",
//                                            the drivers taken in turn: exactly N
//   scale-grow.exe profiles N PIECES         user profiles in the machine's profile list, each
//                                            with PIECES (the suite's folder pieces, "\A\B")
//                                            below its roaming application data and its hive
//                                            (NTUSER.DAT) holding the suite's user key: exactly N
//   scale-grow.exe devices N PREFIX...       device nodes "ROOT\SCALEDEVICE\NNNN", every tenth
//                                            one named after the next of the suite's device
//                                            PREFIXes instead ("<PREFIX>\SCALENNNN"): exactly N
//   scale-grow.exe processes N               running processes of the prefix, all counted:
//                                            copies of scale-idle.exe started or ended to make N
//   scale-grow.exe size [FOLDER]             the machine's size in each dimension (FOLDER: the
//                                            suite's program folder, whose files are counted)
//   scale-grow.exe time [FOLDER [QUEUE]]     the platform calls timed alone (medians of three)
//
// "Exactly N" makes the missing ones of numbers 1 to N and takes away those numbered above N,
// so the same command grows and shrinks, and a second run changes nothing. Items that a full
// uninstall removes (the suite's queues, the profiles' suite folders and hives, devices of the
// suite's prefixes) are made again by running the same command after the suite is installed
// again. The files of the suite's program folder are made by tools/scale.sh itself.
//
// Every item is made by the platform's own calls, in one batch in this process: queues with
// AddPrinterW, profiles as Windows keeps them (a ProfileList subkey with its ProfileImagePath,
// the profile's folders, and its hive saved with RegSaveKeyW), devices with
// SetupDiCreateDeviceInfoW and SetupDiRegisterDeviceInfo, processes with CreateProcessW. Devices
// are taken away by deleting their keys of the Enum tree (where the platform keeps them), the
// rest by the platform's calls.
#include "base/bounded_text.h"
#include "base/processes.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <psapi.h>
#include <setupapi.h>
#include <shlobj.h>
#include <winspool.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

constexpr size_t kPathCapacity = 1024;

// Other vendors' queues: the driver that the demo installs for another vendor, a port each.
constexpr wchar_t kOtherQueueFormat[] = L"Scale Queue %04u";
constexpr wchar_t kOtherQueuePrefix[] = L"Scale Queue ";
constexpr wchar_t kOtherDriver[] = L"Contoso LaserJet 100 PCL";
constexpr wchar_t kOtherPortFormat[] = L"IP_10.1.%u.%u";
constexpr wchar_t kSuiteQueueFormat[] = L"Scale Suite Queue %02u";
constexpr wchar_t kSuiteQueuePrefix[] = L"Scale Suite Queue ";
constexpr wchar_t kSuitePortFormat[] = L"IP_10.2.%u.%u";
constexpr wchar_t kPrintProcessor[] = L"winprint";
constexpr wchar_t kDataType[] = L"RAW";

// Profiles: a SID and a folder of their own, the layout of the current user's profile.
constexpr wchar_t kProfileListKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr wchar_t kProfileSidPrefix[] = L"S-1-5-21-0-0-7-";
constexpr wchar_t kProfileSidFormat[] = L"S-1-5-21-0-0-7-%u";
constexpr wchar_t kProfileUserFormat[] = L"ScaleUser%04u";
constexpr wchar_t kProfileFolderValue[] = L"ProfileImagePath";
constexpr wchar_t kRoamingLayout[] = L"\\AppData\\Roaming";
constexpr wchar_t kSuiteDataFile[] = L"\\Settings.dat";
constexpr wchar_t kHiveFileName[] = L"\\NTUSER.DAT";
constexpr wchar_t kHiveTemplateName[] = L"scale-grow-hive.dat";
constexpr wchar_t kHiveTemplateKey[] = L"Software\\ScaleGrowHive";

// Devices: the system device class, root-enumerated; one in ten of the suite's prefixes.
constexpr wchar_t kEnumKey[] = L"System\\CurrentControlSet\\Enum";
constexpr wchar_t kOtherDeviceEnumerator[] = L"ROOT\\SCALEDEVICE";
constexpr wchar_t kOtherDeviceFormat[] = L"ROOT\\SCALEDEVICE\\%04u";
constexpr wchar_t kSuiteDeviceInstanceFormat[] = L"\\SCALE%04u";
constexpr unsigned kSuiteDeviceEvery = 10;
// {4D36E97D-E325-11CE-BFC1-08002BE10318}, the system device class.
const GUID kSystemDeviceClass = {0x4d36e97d, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr unsigned kDevicesPerSet = 50;

// Processes: the idle program beside this one.
constexpr wchar_t kIdleProgram[] = L"scale-idle.exe";
constexpr DWORD kStartRefusedWhileStarting = 1359;  // Wine: another program is starting or ending
constexpr int kStartAttempts = 20;

// Files.
constexpr wchar_t kFileFormat[] = L"\\ScaleFile%05u.dat";
constexpr wchar_t kFilePattern[] = L"\\ScaleFile*.dat";
constexpr wchar_t kFileNamePrefix[] = L"ScaleFile";

constexpr int kTimingRounds = 3;
constexpr double kTimedOnceAboveMs = 3000;

int g_failures = 0;

void Say(const wchar_t* format, ...)
{
    wchar_t line[2048];
    va_list args;
    va_start(args, format);
    _vsnwprintf(line, 2047, format, args);
    va_end(args);
    line[2047] = L'\0';
    char utf8[4096];
    int bytes = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof(utf8), nullptr, nullptr);
    if (bytes > 0) {
        std::fputs(utf8, stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
}

void Failed(const wchar_t* what, const wchar_t* name, DWORD error)
{
    ++g_failures;
    if (g_failures <= 10)
        Say(L"FAILED %ls %ls (error %lu)", what, name, error);
}

double NowMs()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The number after `prefix` in `name`; 0 when the name does not have that form.
unsigned NumberAfter(const wchar_t* name, const wchar_t* prefix)
{
    size_t length = wcslen(prefix);
    if (_wcsnicmp(name, prefix, length) != 0)
        return 0;
    const wchar_t* digits = name + length;
    unsigned value = 0;
    for (; *digits >= L'0' && *digits <= L'9'; ++digits)
        value = value * 10 + static_cast<unsigned>(*digits - L'0');
    return digits != name + length ? value : 0;
}

// ---- queues ---------------------------------------------------------------------------------

std::vector<BYTE> ListQueues(DWORD& count)
{
    std::vector<BYTE> buffer;
    count = 0;
    DWORD needed = 0;
    DWORD returned = 0;
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned);
    if (needed != 0) {
        buffer.resize(needed);
        if (EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &returned))
            count = returned;
    }
    return buffer;
}

// Exactly `wanted` queues named by `format` (numbered from 1), each on a port of its own, the
// drivers taken in turn.
void SetQueues(unsigned wanted, const wchar_t* format, const wchar_t* prefix, const wchar_t* portFormat,
               const std::vector<const wchar_t*>& drivers)
{
    DWORD count = 0;
    std::vector<BYTE> buffer = ListQueues(count);
    const PRINTER_INFO_2W* queues = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
    std::vector<bool> present(wanted + 1, false);
    unsigned removed = 0;
    for (DWORD i = 0; i < count; ++i) {
        unsigned number = NumberAfter(queues[i].pPrinterName, prefix);
        if (number == 0)
            continue;
        if (number <= wanted) {
            present[number] = true;
            continue;
        }
        HANDLE printer = nullptr;
        PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (OpenPrinterW(queues[i].pPrinterName, &printer, &access)) {
            if (DeletePrinter(printer))
                ++removed;
            else
                Failed(L"queue deletion", queues[i].pPrinterName, GetLastError());
            ClosePrinter(printer);
        }
    }
    unsigned made = 0;
    for (unsigned number = 1; number <= wanted; ++number) {
        if (present[number])
            continue;
        wchar_t name[128];
        wchar_t port[64];
        _snwprintf(name, 127, format, number);
        name[127] = L'\0';
        _snwprintf(port, 63, portFormat, number / 250, number % 250);
        port[63] = L'\0';
        PRINTER_INFO_2W info = {};
        info.pPrinterName = name;
        info.pPortName = port;
        info.pDriverName = const_cast<wchar_t*>(drivers[(number - 1) % drivers.size()]);
        info.pPrintProcessor = const_cast<wchar_t*>(kPrintProcessor);
        info.pDatatype = const_cast<wchar_t*>(kDataType);
        info.Attributes = PRINTER_ATTRIBUTE_LOCAL;
        HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info));
        if (printer != nullptr) {
            ClosePrinter(printer);
            ++made;
        } else {
            Failed(L"queue", name, GetLastError());
        }
    }
    Say(L"queues %ls*: %u made, %u taken away, %u wanted", prefix, made, removed, wanted);
}

// ---- profiles -------------------------------------------------------------------------------

// "C:\users": the current user's profile folder less its last step.
bool ProfilesRoot(wchar_t (&root)[kPathCapacity])
{
    wchar_t profile[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile)))
        return false;
    return CopyText(root, profile) && DropLastComponent(root);
}

// Makes every folder of `path` that is missing.
bool MakeFolders(const wchar_t* path)
{
    return SHCreateDirectoryExW(nullptr, path, nullptr) == ERROR_SUCCESS || GetLastError() == ERROR_ALREADY_EXISTS ||
           GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool WriteSmallFile(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    static const char kContent[] = "scale measurement\r\n";
    DWORD written = 0;
    bool done = WriteFile(file, kContent, sizeof(kContent) - 1, &written, nullptr) != FALSE;
    CloseHandle(file);
    return done;
}

// Deletes a folder tree (plain files and folders only: these are this tool's own).
void DeleteTree(const wchar_t* folder)
{
    wchar_t pattern[kPathCapacity];
    if (!CopyText(pattern, folder) || !AppendText(pattern, L"\\*"))
        return;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0)
                continue;
            wchar_t path[kPathCapacity];
            if (!CopyText(path, folder) || !AppendText(path, L"\\") || !AppendText(path, entry.cFileName))
                continue;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                DeleteTree(path);
            else
                DeleteFileW(path);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(folder);
}

// Saving a key to a hive file asks for the backup privilege, enabled in the token first.
void EnableBackupPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
}

// A registry hive as Windows keeps one in every profile folder (NTUSER.DAT) with the suite's user
// key in it, saved once from a key of this tool's into `path`: a run loads the hive of each user
// who is not logged on, deletes the suite's key there and unloads it.
bool MakeHiveTemplate(const wchar_t* pieces, wchar_t (&path)[kPathCapacity])
{
    DWORD length = GetTempPathW(kPathCapacity, path);
    if (length == 0 || length >= kPathCapacity || !AppendText(path, kHiveTemplateName))
        return false;
    DeleteFileW(path);
    // The suite's user key is named by the first folder piece ("\Vellix": Software\Vellix).
    wchar_t firstPiece[kPathCapacity];
    CopyText(firstPiece, pieces);
    wchar_t* second = firstPiece[0] != L'\0' ? wcschr(firstPiece + 1, L'\\') : nullptr;
    if (second != nullptr)
        *second = L'\0';
    wchar_t suiteKey[kPathCapacity];
    if (!CopyText(suiteKey, kHiveTemplateKey) || !AppendText(suiteKey, L"\\Software") ||
        !AppendText(suiteKey, firstPiece))
        return false;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, suiteKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    static const wchar_t kSetting[] = L"scale measurement";
    RegSetValueExW(key, L"Setting", 0, REG_SZ, reinterpret_cast<const BYTE*>(kSetting), sizeof(kSetting));
    RegCloseKey(key);
    EnableBackupPrivilege();
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, kHiveTemplateKey, 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) {
        status = RegSaveKeyW(key, path, nullptr);
        RegCloseKey(key);
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, kHiveTemplateKey);
    RegDeleteKeyW(HKEY_CURRENT_USER, kHiveTemplateKey);
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

void SetProfiles(unsigned wanted, const wchar_t* pieces)
{
    wchar_t root[kPathCapacity];
    wchar_t hiveTemplate[kPathCapacity];
    HKEY list = nullptr;
    if (wanted > 0 && !MakeHiveTemplate(pieces, hiveTemplate)) {
        Failed(L"hive", kHiveTemplateName, GetLastError());
        return;
    }
    if (!ProfilesRoot(root) ||
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ | KEY_WRITE, &list) != ERROR_SUCCESS) {
        Failed(L"profile list", kProfileListKey, GetLastError());
        return;
    }
    // Those numbered above the wanted count go, key and folder.
    std::vector<unsigned> surplus;
    wchar_t name[260];
    for (DWORD index = 0;; ++index) {
        DWORD length = 260;
        if (RegEnumKeyExW(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        unsigned number = NumberAfter(name, kProfileSidPrefix);
        if (number > wanted)
            surplus.push_back(number);
    }
    for (unsigned number : surplus) {
        wchar_t sid[64];
        wchar_t folder[kPathCapacity];
        wchar_t user[64];
        _snwprintf(sid, 63, kProfileSidFormat, number);
        sid[63] = L'\0';
        _snwprintf(user, 63, kProfileUserFormat, number);
        user[63] = L'\0';
        RegDeleteTreeW(list, sid);
        RegDeleteKeyW(list, sid);
        if (CopyText(folder, root) && AppendText(folder, L"\\") && AppendText(folder, user))
            DeleteTree(folder);
    }
    // Every wanted one, with its suite folder and a file in it (made again after an uninstall).
    unsigned made = 0;
    for (unsigned number = 1; number <= wanted; ++number) {
        wchar_t sid[64];
        wchar_t user[64];
        _snwprintf(sid, 63, kProfileSidFormat, number);
        sid[63] = L'\0';
        _snwprintf(user, 63, kProfileUserFormat, number);
        user[63] = L'\0';
        wchar_t profile[kPathCapacity];
        wchar_t suiteFolder[kPathCapacity];
        wchar_t dataFile[kPathCapacity];
        if (!CopyText(profile, root) || !AppendText(profile, L"\\") || !AppendText(profile, user) ||
            !CopyText(suiteFolder, profile) || !AppendText(suiteFolder, kRoamingLayout) ||
            !AppendText(suiteFolder, pieces) || !CopyText(dataFile, suiteFolder) ||
            !AppendText(dataFile, kSuiteDataFile)) {
            Failed(L"profile path", user, 0);
            continue;
        }
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(list, sid, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition) != ERROR_SUCCESS) {
            Failed(L"profile key", sid, GetLastError());
            continue;
        }
        RegSetValueExW(key, kProfileFolderValue, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(profile),
                       static_cast<DWORD>((wcslen(profile) + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        bool complete = GetFileAttributesW(dataFile) != INVALID_FILE_ATTRIBUTES;
        if (!complete) {
            if (MakeFolders(suiteFolder) && WriteSmallFile(dataFile))
                ++made;
            else
                Failed(L"profile folder", suiteFolder, GetLastError());
        }
        // The hive afresh each time: a run took the suite's key out of it.
        wchar_t hive[kPathCapacity];
        if (!CopyText(hive, profile) || !AppendText(hive, kHiveFileName) || !CopyFileW(hiveTemplate, hive, FALSE))
            Failed(L"profile hive", hive, GetLastError());
        if (disposition == REG_CREATED_NEW_KEY && complete)
            ++made;
    }
    RegCloseKey(list);
    Say(L"profiles: %u made or completed, %u taken away, %u wanted", made, static_cast<unsigned>(surplus.size()), wanted);
}

// ---- devices --------------------------------------------------------------------------------

// The ID of device number `number`: every tenth one of the suite's prefixes, in turn.
void DeviceId(unsigned number, const std::vector<const wchar_t*>& prefixes, wchar_t (&id)[MAX_DEVICE_ID_LEN])
{
    if (!prefixes.empty() && number % kSuiteDeviceEvery == 0) {
        wchar_t instance[32];
        _snwprintf(instance, 31, kSuiteDeviceInstanceFormat, number);
        instance[31] = L'\0';
        CopyText(id, prefixes[(number / kSuiteDeviceEvery - 1) % prefixes.size()]);
        AppendText(id, instance);
    } else {
        _snwprintf(id, MAX_DEVICE_ID_LEN - 1, kOtherDeviceFormat, number);
        id[MAX_DEVICE_ID_LEN - 1] = L'\0';
    }
}

// The suite's devices come back with their flags cleared, as a new install of the suite does.
bool MakeDevice(HDEVINFO set, const wchar_t* id, bool& made)
{
    made = false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    bool there = SetupDiOpenDeviceInfoW(set, id, nullptr, 0, &device) != FALSE;
    if (!there) {
        made = SetupDiCreateDeviceInfoW(set, id, &kSystemDeviceClass, nullptr, nullptr, 0, &device) &&
               SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr);
        if (!made)
            return false;
    }
    DWORD flags = 0;
    return SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, reinterpret_cast<const BYTE*>(&flags),
                                             sizeof(flags)) != FALSE;
}

// This tool's own devices go with their keys of the Enum tree, where the platform keeps them:
// asking the platform to remove each of thousands (its set opened for each) took minutes.
void RemoveDevice(const wchar_t* id)
{
    wchar_t key[kPathCapacity];
    if (CopyText(key, kEnumKey) && AppendText(key, L"\\") && AppendText(key, id)) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
    }
}

// The numbers of this tool's devices of the other kind that are there.
std::vector<unsigned> OtherDeviceNumbers()
{
    std::vector<unsigned> numbers;
    wchar_t path[kPathCapacity];
    HKEY key = nullptr;
    if (CopyText(path, kEnumKey) && AppendText(path, L"\\") && AppendText(path, kOtherDeviceEnumerator) &&
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t name[64];
        for (DWORD index = 0;; ++index) {
            DWORD length = 64;
            if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            unsigned number = static_cast<unsigned>(wcstoul(name, nullptr, 10));
            if (number != 0)
                numbers.push_back(number);
        }
        RegCloseKey(key);
    }
    return numbers;
}

void SetDevices(unsigned wanted, const std::vector<const wchar_t*>& prefixes)
{
    unsigned made = 0;
    unsigned removed = 0;
    // Above the wanted count: the other kind as listed, the suite's prefixes by their numbers up
    // to the highest number listed of the other kind (never more than ten times as many).
    std::vector<unsigned> others = OtherDeviceNumbers();
    unsigned highest = others.empty() ? 0 : *std::max_element(others.begin(), others.end());
    std::sort(others.begin(), others.end());
    for (unsigned number = wanted + 1; number <= highest + kSuiteDeviceEvery; ++number) {
        wchar_t id[MAX_DEVICE_ID_LEN];
        DeviceId(number, prefixes, id);
        bool suite = !prefixes.empty() && number % kSuiteDeviceEvery == 0;
        if (!suite && !std::binary_search(others.begin(), others.end(), number))
            continue;
        RemoveDevice(id);
        ++removed;
    }
    HDEVINFO set = INVALID_HANDLE_VALUE;
    unsigned inSet = 0;
    auto freshSet = [&]() {
        if (set != INVALID_HANDLE_VALUE && inSet < kDevicesPerSet)
            return;
        if (set != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(set);
        // One set for a few dozen devices: the platform keeps each set's devices in a list.
        set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
        inSet = 0;
    };
    for (unsigned number = 1; number <= wanted; ++number) {
        wchar_t id[MAX_DEVICE_ID_LEN];
        DeviceId(number, prefixes, id);
        freshSet();
        ++inSet;
        bool madeNow = false;
        if (set == INVALID_HANDLE_VALUE || !MakeDevice(set, id, madeNow))
            Failed(L"device", id, GetLastError());
        else if (madeNow)
            ++made;
    }
    if (set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(set);
    Say(L"devices: %u made, %u taken away (or looked for), %u wanted", made, removed, wanted);
}

// Every device node of the Enum tree: the keys three levels down (enumerator, device, instance).
unsigned CountDeviceNodes()
{
    unsigned count = 0;
    HKEY enumKey = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnumKey, 0, KEY_READ, &enumKey) != ERROR_SUCCESS)
        return 0;
    wchar_t enumerator[260];
    for (DWORD i = 0;; ++i) {
        DWORD length = 260;
        if (RegEnumKeyExW(enumKey, i, enumerator, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY enumeratorKey = nullptr;
        if (RegOpenKeyExW(enumKey, enumerator, 0, KEY_READ, &enumeratorKey) != ERROR_SUCCESS)
            continue;
        wchar_t device[260];
        for (DWORD j = 0;; ++j) {
            length = 260;
            if (RegEnumKeyExW(enumeratorKey, j, device, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            HKEY deviceKey = nullptr;
            DWORD instances = 0;
            if (RegOpenKeyExW(enumeratorKey, device, 0, KEY_READ, &deviceKey) == ERROR_SUCCESS) {
                if (RegQueryInfoKeyW(deviceKey, nullptr, nullptr, nullptr, &instances, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
                    count += instances;
                RegCloseKey(deviceKey);
            }
        }
        RegCloseKey(enumeratorKey);
    }
    RegCloseKey(enumKey);
    return count;
}

// ---- processes ------------------------------------------------------------------------------

bool ReadProcessIds(std::vector<DWORD>& ids)
{
    ids.assign(4096, 0);
    DWORD filled = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &filled))
        return false;
    ids.resize(filled / sizeof(DWORD));
    return true;
}

bool StartIdleCopy(const wchar_t* program)
{
    wchar_t commandLine[kPathCapacity];
    CopyText(commandLine, L"\"");
    AppendText(commandLine, program);
    AppendText(commandLine, L"\"");
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                           &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            return true;
        }
        if (GetLastError() != kStartRefusedWhileStarting)
            return false;
        Sleep(50);
    }
    return false;
}

void SetProcesses(unsigned wanted)
{
    std::vector<DWORD> ids;
    if (!ReadProcessIds(ids)) {
        Failed(L"process list", L"", GetLastError());
        return;
    }
    unsigned running = static_cast<unsigned>(ids.size());
    unsigned started = 0;
    unsigned ended = 0;
    if (running > wanted) {
        ProcessList listed;
        ListProcesses(GetCurrentProcessId(), listed);
        for (unsigned i = running; i > wanted; --i) {
            if (!EndListedProcessByName(listed, kIdleProgram, PROCESS_TERMINATE | SYNCHRONIZE, 0))
                break;
            ++ended;
        }
    } else {
        wchar_t program[kPathCapacity];
        DWORD length = GetModuleFileNameW(nullptr, program, kPathCapacity);
        if (length == 0 || length >= kPathCapacity) {
            Failed(L"own path", L"", GetLastError());
            return;
        }
        KeepFolderPart(program);
        AppendText(program, kIdleProgram);
        for (unsigned i = running; i < wanted; ++i) {
            if (!StartIdleCopy(program)) {
                Failed(L"process", program, GetLastError());
                break;
            }
            ++started;
        }
    }
    // Let the last ones come up (or go) before anyone counts them.
    Sleep(started + ended > 0 ? 1000 : 0);
    ReadProcessIds(ids);
    Say(L"processes: %u started, %u ended, %u running, %u wanted", started, ended,
        static_cast<unsigned>(ids.size()), wanted);
}

// ---- files ----------------------------------------------------------------------------------

unsigned CountFiles(const wchar_t* folder, unsigned above, bool remove)
{
    unsigned count = 0;
    wchar_t pattern[kPathCapacity];
    if (!CopyText(pattern, folder) || !AppendText(pattern, kFilePattern))
        return 0;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            unsigned number = NumberAfter(entry.cFileName, kFileNamePrefix);
            if (number == 0 || number <= above)
                continue;
            if (remove) {
                wchar_t path[kPathCapacity];
                if (CopyText(path, folder) && AppendText(path, L"\\") && AppendText(path, entry.cFileName) &&
                    DeleteFileW(path))
                    ++count;
            } else {
                ++count;
            }
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    return count;
}

// ---- size and timings -----------------------------------------------------------------------

unsigned CountProfiles()
{
    DWORD count = 0;
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ, &list) == ERROR_SUCCESS) {
        RegQueryInfoKeyW(list, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr);
        RegCloseKey(list);
    }
    return count;
}

// The files in `folder` and in every folder below it.
unsigned CountFilesBelow(const wchar_t* folder)
{
    unsigned count = 0;
    wchar_t pattern[kPathCapacity];
    if (folder == nullptr || !CopyText(pattern, folder) || !AppendText(pattern, L"\\*"))
        return 0;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(entry.cFileName, L".") == 0 || wcscmp(entry.cFileName, L"..") == 0)
                continue;
            wchar_t path[kPathCapacity];
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                ++count;
            else if (CopyText(path, folder) && AppendText(path, L"\\") && AppendText(path, entry.cFileName))
                count += CountFilesBelow(path);
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    return count;
}

void PrintSize(const wchar_t* folder)
{
    DWORD queues = 0;
    ListQueues(queues);
    std::vector<DWORD> ids;
    ReadProcessIds(ids);
    Say(L"size queues %lu", queues);
    Say(L"size profiles %u", CountProfiles());
    Say(L"size devices %u", CountDeviceNodes());
    Say(L"size processes %u", static_cast<unsigned>(ids.size()));
    if (folder != nullptr)
        Say(L"size files %u", CountFilesBelow(folder));
}

// The median of three rounds; a call that takes longer than a few seconds is timed once (Wine's
// set of every device of a machine of thousands takes a minute).
template <class Call> double MedianMs(Call call)
{
    double times[kTimingRounds];
    int rounds = 0;
    while (rounds < kTimingRounds && (rounds == 0 || times[0] < kTimedOnceAboveMs)) {
        double start = NowMs();
        call();
        times[rounds++] = NowMs() - start;
    }
    std::sort(times, times + rounds);
    return times[rounds / 2];
}

// Every profile of the list opened and its folder read, as a per-profile pass must.
void ReadEveryProfileFolder()
{
    HKEY list = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProfileListKey, 0, KEY_READ, &list) != ERROR_SUCCESS)
        return;
    wchar_t name[260];
    for (DWORD index = 0;; ++index) {
        DWORD length = 260;
        if (RegEnumKeyExW(list, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY profile = nullptr;
        if (RegOpenKeyExW(list, name, 0, KEY_READ, &profile) == ERROR_SUCCESS) {
            wchar_t folder[kPathCapacity];
            DWORD bytes = sizeof(folder) - sizeof(wchar_t);
            RegQueryValueExW(profile, kProfileFolderValue, nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &bytes);
            RegCloseKey(profile);
        }
    }
    RegCloseKey(list);
}

// The set of every device of the machine, each device's instance ID read.
void ListEveryDevice()
{
    // {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}: named with DIGCF_ALLCLASSES, every device.
    const GUID usbPrint = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};
    HDEVINFO set = SetupDiGetClassDevsW(&usbPrint, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        wchar_t id[MAX_DEVICE_ID_LEN];
        SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, nullptr);
    }
    SetupDiDestroyDeviceInfoList(set);
}

// Files made in a scratch folder and then deleted one by one (the deletion timed), as many as
// `folder` holds.
double DeleteFilesMs(unsigned count)
{
    wchar_t scratch[kPathCapacity];
    DWORD length = GetTempPathW(kPathCapacity, scratch);
    if (length == 0 || length >= kPathCapacity || !AppendText(scratch, L"scale-grow-files"))
        return -1;
    DeleteTree(scratch);
    if (!MakeFolders(scratch))
        return -1;
    for (unsigned number = 1; number <= count; ++number) {
        wchar_t path[kPathCapacity];
        wchar_t name[32];
        _snwprintf(name, 31, kFileFormat, number);
        name[31] = L'\0';
        if (CopyText(path, scratch) && AppendText(path, name))
            WriteSmallFile(path);
    }
    double start = NowMs();
    CountFiles(scratch, 0, true);
    double took = NowMs() - start;
    DeleteTree(scratch);
    return took;
}

// One queue opened, its level-2 information read and closed, as the first page and the start
// checks do for each of the suite's queues.
void OpenOneQueue(const wchar_t* name)
{
    HANDLE printer = nullptr;
    if (!OpenPrinterW(const_cast<wchar_t*>(name), &printer, nullptr))
        return;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed != 0) {
        std::vector<BYTE> info(needed);
        GetPrinterW(printer, 2, info.data(), needed, &needed);
    }
    ClosePrinter(printer);
}

void PrintTimings(const wchar_t* folder, const wchar_t* queue)
{
    Say(L"platform printer-listing-ms %.1f", MedianMs([] {
            DWORD count = 0;
            ListQueues(count);
        }));
    Say(L"platform profile-reading-ms %.1f", MedianMs([] { ReadEveryProfileFolder(); }));
    Say(L"platform device-listing-ms %.1f", MedianMs([] { ListEveryDevice(); }));
    Say(L"platform process-listing-ms %.1f", MedianMs([] {
            ProcessList listed;
            ListProcesses(GetCurrentProcessId(), listed);
        }));
    if (folder != nullptr)
        Say(L"platform file-deletion-ms %.1f", DeleteFilesMs(CountFilesBelow(folder)));
    if (queue != nullptr)
        Say(L"platform queue-open-ms %.1f", MedianMs([queue] { OpenOneQueue(queue); }));
}

// A count of 0 to 100000; false for anything else.
bool ReadCount(const wchar_t* text, unsigned& count)
{
    wchar_t* end = nullptr;
    unsigned long value = text[0] >= L'0' && text[0] <= L'9' ? wcstoul(text, &end, 10) : 0;
    count = static_cast<unsigned>(value);
    return end != nullptr && *end == L'\0' && value <= 100000;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        Say(L"usage: scale-grow.exe queues|suite-queues|profiles|devices|processes N [...] | size|time [FOLDER [QUEUE]]");
        return 2;
    }
    const wchar_t* command = argv[1];
    double start = NowMs();
    if (wcscmp(command, L"size") == 0) {
        PrintSize(argc > 2 ? argv[2] : nullptr);
        return 0;
    }
    if (wcscmp(command, L"time") == 0) {
        PrintTimings(argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr);
        return 0;
    }
    if (argc < 3) {
        Say(L"scale-grow: %ls needs a count", command);
        return 2;
    }
    unsigned wanted = 0;
    if (!ReadCount(argv[2], wanted)) {
        Say(L"scale-grow: the count must be a number from 0 to 100000, not %ls", argv[2]);
        return 2;
    }
    std::vector<const wchar_t*> rest(argv + 3, argv + argc);
    if (wcscmp(command, L"queues") == 0) {
        SetQueues(wanted, kOtherQueueFormat, kOtherQueuePrefix, kOtherPortFormat, {kOtherDriver});
    } else if (wcscmp(command, L"suite-queues") == 0 && !rest.empty()) {
        SetQueues(wanted, kSuiteQueueFormat, kSuiteQueuePrefix, kSuitePortFormat, rest);
    } else if (wcscmp(command, L"profiles") == 0 && rest.size() == 1) {
        SetProfiles(wanted, rest[0]);
    } else if (wcscmp(command, L"devices") == 0) {
        SetDevices(wanted, rest);
    } else if (wcscmp(command, L"processes") == 0) {
        SetProcesses(wanted);
    } else {
        Say(L"scale-grow: unknown command or missing arguments: %ls", command);
        return 2;
    }
    Say(L"scale-grow: %ls %u in %.1f s", command, wanted, (NowMs() - start) / 1000.0);
    return g_failures == 0 ? 0 : 1;
}
