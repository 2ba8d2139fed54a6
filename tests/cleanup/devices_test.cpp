// Device removal and reinstall marking on real devices of the prefix: devices are made with
// SetupAPI under IDs unique to this process, the operation runs, and what remains under
// HKLM\System\CurrentControlSet\Enum is looked at. Overrides play only the faults.
#include "cleanup/devices.h"
#include "test_devices.h"
#include "setup_writer.h"
#include "import_override.h"
#include "platform_state.h"
#include "setup/setup_description.h"
#include "trace_recorder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cfgmgr32.h>
#include <initguid.h>  // the device class GUIDs are defined in this file
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// The trace lines as the code under test writes them, compared whole.
const wchar_t kRemovalLine[] = L"DIF_REMOVE called for the device, ID: ";
const wchar_t kSeparatorLine[] = L"----------";
const wchar_t kScannerHeaderLine[] = L"Removing the scanner devices on the USB bus";
const wchar_t kNoPrefixLine[] = L"No device prefix is listed for this printer driver";
const wchar_t kEntryPointMissingLine[] = L"DiUninstallDevice was not found in newdev.dll";
const wchar_t kUsbPrintSetLine[] = L"The device set of the USB printing devices could not be built";

// The configuration-flag bit that reinstall marking ORs into a device's existing flags.
constexpr DWORD kReinstall = 0x20;

// Paths are compared upper-cased because Windows file names ignore letter case.
std::wstring Upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), ::towupper);
    return text;
}

// One list element per text: <name ID="n">text</name>, inside a parent of its own.
std::string XmlList(const char* parent, const char* name, const std::vector<std::wstring>& texts)
{
    std::string xml = std::string("<") + parent + ">";
    for (size_t i = 0; i < texts.size(); ++i)
        xml += std::string("<") + name + " ID=\"" + std::to_string(i) + "\">" + XmlEscaped(texts[i]) + "</" + name + ">";
    return xml + "</" + parent + ">";
}

int CountLines(const std::vector<std::wstring>& lines, const std::wstring& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// True when the ID is traced, directly followed by the separator line.
bool TracedWithSeparator(const std::vector<std::wstring>& lines, const std::wstring& id)
{
    // Written as i + 1 < size so that an empty list runs no turn instead of wrapping around.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == id && lines[i + 1] == kSeparatorLine)
            return true;
    }
    return false;
}

// ---- device sets made by the code under test, each of which must be destroyed ----------
using GetClassDevsFunction = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD);
using GetClassDevsExFunction = HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD, HDEVINFO, PCWSTR, PVOID);
using DestroyListFunction = BOOL(WINAPI*)(HDEVINFO);

// Device sets opened by the code under test and not yet destroyed. TearDown expects this to be
// empty.
std::vector<HDEVINFO> g_openSets;
GetClassDevsFunction g_getClassDevs = nullptr;
GetClassDevsExFunction g_getClassDevsEx = nullptr;
DestroyListFunction g_destroyList = nullptr;

// Forwards to the real call and records only valid handles, so a refused set is never expected to
// be destroyed.
HDEVINFO WINAPI RecordGetClassDevs(const GUID* deviceClass, PCWSTR enumerator, HWND parent, DWORD flags)
{
    HDEVINFO set = g_getClassDevs(deviceClass, enumerator, parent, flags);
    if (set != INVALID_HANDLE_VALUE)
        g_openSets.push_back(set);
    return set;
}

HDEVINFO WINAPI RecordGetClassDevsEx(const GUID* deviceClass, PCWSTR enumerator, HWND parent, DWORD flags,
                                     HDEVINFO existing, PCWSTR machine, PVOID reserved)
{
    HDEVINFO set = g_getClassDevsEx(deviceClass, enumerator, parent, flags, existing, machine, reserved);
    if (set != INVALID_HANDLE_VALUE)
        g_openSets.push_back(set);
    return set;
}

BOOL WINAPI RecordDestroyList(HDEVINFO set)
{
    // The handle is dropped from the ledger before the real destroy.
    g_openSets.erase(std::remove(g_openSets.begin(), g_openSets.end(), set), g_openSets.end());
    return g_destroyList(set);
}

// Replaces the three device-set calls for its lifetime, recording every set opened and destroyed.
// As a fixture member it is built before SetUp, so every call of a test is seen.
class DeviceSetLedger {
public:
    DeviceSetLedger()
        : getClassDevs_("setupapi.dll", "SetupDiGetClassDevsW", reinterpret_cast<const void*>(&RecordGetClassDevs)),
          getClassDevsEx_("setupapi.dll", "SetupDiGetClassDevsExW",
                          reinterpret_cast<const void*>(&RecordGetClassDevsEx)),
          destroyList_("setupapi.dll", "SetupDiDestroyDeviceInfoList", reinterpret_cast<const void*>(&RecordDestroyList))
    {
        g_openSets.clear();
        // The originals must be stored before any recorded call, because the Record functions call
        // through these pointers.
        g_getClassDevs = getClassDevs_.original<GetClassDevsFunction>();
        g_getClassDevsEx = getClassDevsEx_.original<GetClassDevsExFunction>();
        g_destroyList = destroyList_.original<DestroyListFunction>();
    }
    bool active() const { return getClassDevs_.active() && getClassDevsEx_.active() && destroyList_.active(); }

private:
    ImportOverride getClassDevs_;
    ImportOverride getClassDevsEx_;
    ImportOverride destroyList_;
};

// ---- faults ------------------------------------------------------------------------------
HDEVINFO WINAPI RefuseGetClassDevs(const GUID*, PCWSTR, HWND, DWORD)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
}

HDEVINFO WINAPI RefuseGetClassDevsEx(const GUID*, PCWSTR, HWND, DWORD, HDEVINFO, PCWSTR, PVOID)
{
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
}

CONFIGRET WINAPI RefuseGetDeviceIdEx(DEVINST, PWCHAR buffer, ULONG length, ULONG, HMACHINE)
{
    // What was left in the buffer must not be taken for an ID.
    if (buffer != nullptr && length > 1) {
        buffer[0] = L'X';
        buffer[1] = L'\0';
    }
    // The refusal code is returned after the buffer has been scribbled on.
    return CR_NO_SUCH_DEVINST;
}

BOOL WINAPI RefuseListDetail(HDEVINFO, PSP_DEVINFO_LIST_DETAIL_DATA_W)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// Counts write attempts so a test can show the walk stopped after the first refused write.
int g_propertyWrites = 0;
BOOL WINAPI RefuseSetProperty(HDEVINFO, PSP_DEVINFO_DATA, DWORD, const BYTE*, DWORD)
{
    ++g_propertyWrites;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

HMODULE WINAPI RefuseLoadLibrary(LPCWSTR)
{
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// GetProcAddress as the test wants DiUninstallDevice to be found; every other name goes on.
using GetProcAddressFunction = FARPROC(WINAPI*)(HMODULE, LPCSTR);
GetProcAddressFunction g_getProcAddress = nullptr;
FARPROC g_playedEntryPoint = nullptr;

bool NamesUninstallDevice(LPCSTR name)
{
    // GetProcAddress names at or below 0xFFFF are ordinals, not string pointers, so strcmp only
    // sees real names.
    return reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && std::strcmp(name, "DiUninstallDevice") == 0;
}

// For DiUninstallDevice it returns the played pointer with ERROR_PROC_NOT_FOUND set, so a null
// played pointer acts as a missing entry point. Every other name goes to the saved original.
FARPROC WINAPI PlayEntryPoint(HMODULE module, LPCSTR name)
{
    if (NamesUninstallDevice(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return g_playedEntryPoint;
    }
    return g_getProcAddress(module, name);
}

int g_uninstallCalls = 0;
// Counts calls and refuses with access denied (error 5), the number the trace line is expected to
// carry.
BOOL WINAPI RefuseUninstallDevice(HWND, HDEVINFO, PSP_DEVINFO_DATA, DWORD, PBOOL)
{
    ++g_uninstallCalls;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

struct ShownBox {
    HWND owner;
    std::wstring text;
    UINT style;
};
std::vector<ShownBox> g_boxes;

// Records each box and answers OK without showing anything, so no test waits on a window.
int WINAPI CaptureMessageBox(HWND owner, LPCWSTR text, LPCWSTR, UINT style)
{
    g_boxes.push_back({owner, text ? text : L"", style});
    return IDOK;
}

class DeviceCleanup : public ::testing::Test {
protected:
    // The ledger must be active, or the leak check in TearDown would prove nothing.
    void SetUp() override
    {
        ASSERT_TRUE(ledger_.active()) << "the device set calls are not imported";
        g_boxes.clear();
        g_uninstallCalls = 0;
        g_propertyWrites = 0;
    }

    // Sets are checked before the devices are removed, so only sets from the code under test are
    // judged. The description is unloaded so the next test starts without one.
    void TearDown() override
    {
        EXPECT_TRUE(g_openSets.empty()) << g_openSets.size() << " device set(s) not destroyed";
        for (const std::wstring& id : made_)
            RemoveDevice(id);
        UnloadSetupDescription();
    }

    // Registers a device as a driver installation does: its keys under Enum\<id>, with its
    // class; with `configFlags` >= 0 its configuration flags are set too.
    void MakeDevice(const std::wstring& id, long long configFlags = -1, const GUID& deviceClass = GUID_DEVCLASS_PRINTER)
    {
        RemoveDevice(id);  // left over from an earlier run or case
        made_.push_back(id);
        // RegisterTestDevice returns an error text, empty on success.
        ASSERT_EQ("", RegisterTestDevice(id, deviceClass, configFlags));
        ASSERT_TRUE(DeviceExists(id));
        // Flags are only checked when they were set; -1 leaves the device without a ConfigFlags
        // value.
        if (configFlags >= 0) {
            ASSERT_EQ(configFlags, ConfigFlags(id));
        }
    }

    // Removes the device and, when nothing else is left below it, its device key.
    static void RemoveDevice(const std::wstring& id) { RemoveTestDevice(id); }

    DeviceSetLedger ledger_;
    TraceRecorder trace_;
    std::vector<std::wstring> made_;
};

// ---- the prefix rule ------------------------------------------------------------------------
TEST(DeviceIdPrefix, MatchesTheBeginningOfTheIdInAnyLetterCase)
{
    // The prefix must match the start of the ID, ignoring letter case. An empty or null prefix or
    // ID never matches, and a prefix longer than the ID fails.
    const wchar_t* const id = L"USB\\VID_1234&PID_0001\\5&ABC&0&2";
    struct Case {
        const wchar_t* prefix;
        const wchar_t* deviceId;
        bool matches;
    };
    const Case cases[] = {
        {L"USB\\VID_1234&PID_5678", L"USB\\VID_1234&PID_5678\\6&1A2B3C&0&1", true},
        {L"usb\\vid_1234", id, true},
        {id, id, true},
        {L"USB\\VID_1234&PID_0001\\5&ABC&0&22", id, false},  // the whole ID and one more character
        {L"USB\\VID_1235", id, false},
        {L"VID_1234", id, false},
        {L"", id, false},
        {nullptr, id, false},
        {L"USB", L"", false},
        {L"USB", nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.matches, DeviceIdPrefixMatches(c.prefix, c.deviceId))
            << Narrow(c.prefix ? c.prefix : L"(null)") << " / " << Narrow(c.deviceId ? c.deviceId : L"(null)");
    }
}

// Thirty-one prefixes are listed; only the first 30 are read, and the first of them is cut to 129
// characters.
TEST_F(DeviceCleanup, UsbPrintPrefixesAreTheFirstThirtyListedCutTo129Characters)
{
    const std::wstring longPrefix = L"USBPRINT\\" + std::wstring(140, L'L');
    std::vector<std::wstring> prefixes = {longPrefix};
    // Index 0 is the long prefix, 1 to 28 come here and the thirtieth follows, making 30 before
    // the ignored one.
    for (int i = 1; i < 29; ++i)
        prefixes.push_back(L"USBPRINT\\VXTABLE" + std::to_wstring(i));
    prefixes.push_back(L"USBPRINT\\VXTHIRTIETH");
    prefixes.push_back(L"USBPRINT\\VXIGNORED");  // the 31st
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("USBPrintDevice", "DeviceID", prefixes)));

    struct Case {
        std::wstring deviceId;
        bool matches;
    };
    const Case cases[] = {
        {L"usbprint\\vxtable5\\7&1&0&USB", true},
        {L"USBPRINT\\VXTHIRTIETH\\1", true},
        {L"USBPRINT\\VXIGNORED\\1", false},
        {longPrefix.substr(0, 129) + L"Z\\1", true},  // only the first 129 characters are compared
        {L"USBPRINT\\VXOTHER\\1", false},
        {L"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, MatchDeviceIdPrefix(c.deviceId.c_str())) << Narrow(c.deviceId);

    // With the description unloaded, no prefix is left to match.
    UnloadSetupDescription();
    EXPECT_FALSE(MatchDeviceIdPrefix(L"USBPRINT\\VXTABLE5\\1"));
}

// ---- UninstallUsbPrintDevices ---------------------------------------------------------------
TEST_F(DeviceCleanup, UsbPrintUninstallRemovesListedDevicesAndTheProgramGoesOn)
{
    ASSERT_TRUE(NewdevIsStandin()) << "newdev.dll is Wine's own: run the tests through tools/run-tests.sh";
    // The listed prefix is lower-cased while the devices are upper case, so selection must ignore
    // letter case. The third device's model differs and must stay.
    const std::wstring model = UniqueName(L"VXUP");
    const std::wstring first = L"USBPRINT\\" + model + L"\\7&1111&0&USB";
    const std::wstring second = L"USBPRINT\\" + model + L"\\7&2222&0&USB";
    const std::wstring other = L"USBPRINT\\" + UniqueName(L"VXKEEP") + L"\\7&3333&0&USB";
    MakeDevice(first);
    MakeDevice(second);
    MakeDevice(other);
    std::wstring lowerModel = model;
    std::transform(lowerModel.begin(), lowerModel.end(), lowerModel.begin(), ::towlower);
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("USBPrintDevice", "DeviceID", {L"usbprint\\" + lowerModel})));

    // Code 1 with kind kRemoved counts the two devices under the prefix.
    const Outcome outcome = UninstallUsbPrintDevices();
    EXPECT_EQ(1, outcome.code);
    EXPECT_EQ(OutcomeKind::kRemoved, outcome.kind);
    EXPECT_EQ(2u, outcome.removed);

    EXPECT_FALSE(DeviceExists(first));
    EXPECT_FALSE(DeviceExists(second));
    EXPECT_TRUE(DeviceExists(other));
    EXPECT_TRUE(trace_.Lines().empty());
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(nullptr, GetModuleHandleW(L"newdev.dll")) << "the library was not released";
}

// A library of the device-installation library's name beside the program, for the life of the
// object: a copy of another library of the system folder, without the uninstall entry point.
class PlantedLibrary {
public:
    // Copies printui.dll from the system folder, a library without the uninstall entry point,
    // beside the executable. planted() is false when the copy failed, and the destructor deletes
    // the copy.
    explicit PlantedLibrary(const wchar_t* name) : path_(ExecutableFolder() + name)
    {
        planted_ = CopyFileW((SystemFolder() + L"\\printui.dll").c_str(), path_.c_str(), FALSE) != FALSE;
    }
    ~PlantedLibrary() { DeleteFileW(path_.c_str()); }
    bool planted() const { return planted_; }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    bool planted_ = false;
};

// The file that a load by the library's bare name takes.
std::wstring LoadedByBareName(const wchar_t* name)
{
    // Empty when the load fails. The library is freed at once, so this call leaves nothing loaded.
    std::wstring loaded;
    HMODULE module = LoadLibraryW(name);
    if (module != nullptr) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(module, path, MAX_PATH);
        loaded = path;
        FreeLibrary(module);
    }
    return loaded;
}

// A bare-name load would find the planted copy, which has no entry point. The device is still
// removed with no trace or box, so the library is taken from the system folder.
TEST_F(DeviceCleanup, UsbPrintUninstallTakesTheLibraryOfTheSystemFolderOnly)
{
    ASSERT_TRUE(NewdevIsStandin()) << "newdev.dll is Wine's own: run the tests through tools/run-tests.sh";
    PlantedLibrary planted(L"newdev.dll");
    ASSERT_TRUE(planted.planted());
    // Loaded by its bare name, the library beside the program would win.
    ASSERT_EQ(Upper(planted.path()), Upper(LoadedByBareName(L"newdev.dll")));
    const std::wstring id = L"USBPRINT\\" + UniqueName(L"VXSYS") + L"\\1";
    MakeDevice(id);
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("USBPrintDevice", "DeviceID", {id})));

    EXPECT_EQ(1, UninstallUsbPrintDevices().code);

    EXPECT_FALSE(DeviceExists(id));
    EXPECT_TRUE(trace_.Lines().empty());
    EXPECT_TRUE(g_boxes.empty());
}

// Two devices match, but the played entry point refuses the first. Only one call is made, the
// trace carries error 5 and both devices stay, while the code is still 1.
TEST_F(DeviceCleanup, UsbPrintUninstallStopsAtTheFirstFailureAndTracesItsError)
{
    const std::wstring model = UniqueName(L"VXFAIL");
    const std::wstring first = L"USBPRINT\\" + model + L"\\1";
    const std::wstring second = L"USBPRINT\\" + model + L"\\2";
    MakeDevice(first);
    MakeDevice(second);
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("USBPrintDevice", "DeviceID", {L"USBPRINT\\" + model})));
    g_playedEntryPoint = reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&RefuseUninstallDevice));
    OVERRIDE_IMPORT(entryPoint, "kernel32.dll", GetProcAddress, &PlayEntryPoint);
    // The original is saved so that every other name GetProcAddress is asked for still resolves.
    g_getProcAddress = entryPoint.original<GetProcAddressFunction>();

    EXPECT_EQ(1, UninstallUsbPrintDevices().code);

    EXPECT_EQ(1, g_uninstallCalls) << "the walk went on after a failure";
    EXPECT_EQ(std::vector<std::wstring>{L"DiUninstallDevice failed with error 5"}, trace_.Lines());
    EXPECT_TRUE(DeviceExists(first));
    EXPECT_TRUE(DeviceExists(second));
}

// Three faults are played one at a time. Each gives code 0, kind kNotRemoved and a non-empty what,
// but only the missing library shows a box; the other two are traced.
TEST_F(DeviceCleanup, UsbPrintUninstallWithoutLibraryEntryPointOrDeviceSetTouchesNothing)
{
    const std::wstring model = UniqueName(L"VXNONE");
    const std::wstring id = L"USBPRINT\\" + model + L"\\1";
    MakeDevice(id);
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("USBPrintDevice", "DeviceID", {L"USBPRINT\\" + model})));
    OVERRIDE_IMPORT(box, "user32.dll", MessageBoxW, &CaptureMessageBox);
    // A null played pointer makes the DiUninstallDevice lookup fail in the entry-point case.
    g_playedEntryPoint = nullptr;

    struct Case {
        const char* what;
        const char* function;
        const void* replacement;
        std::vector<std::wstring> trace;
        size_t boxes;
    };
    const Case cases[] = {
        {"library missing", "LoadLibraryW", reinterpret_cast<const void*>(&RefuseLoadLibrary), {}, 1},
        {"entry point missing", "GetProcAddress", reinterpret_cast<const void*>(&PlayEntryPoint),
         {kEntryPointMissingLine}, 0},
        {"no device set", "SetupDiGetClassDevsW", reinterpret_cast<const void*>(&RefuseGetClassDevs),
         {kUsbPrintSetLine}, 0},
    };
    for (const Case& c : cases) {
        // SetupDi functions come from setupapi.dll; the other two faults replace kernel32.dll
        // calls.
        const char* dll = std::strncmp(c.function, "SetupDi", 7) == 0 ? "setupapi.dll" : "kernel32.dll";
        // Scoped to one turn of the loop, so each case plays only its own fault.
        ImportOverride fault(dll, c.function, c.replacement);
        ASSERT_TRUE(fault.active()) << c.what;
        if (std::strcmp(c.function, "GetProcAddress") == 0)
            g_getProcAddress = fault.original<GetProcAddressFunction>();
        g_boxes.clear();
        trace_.Clear();

        const Outcome outcome = UninstallUsbPrintDevices();
        EXPECT_EQ(0, outcome.code) << c.what;
        // The devices could not be reached: the step says so, naming what was missing.
        EXPECT_EQ(OutcomeKind::kNotRemoved, outcome.kind) << c.what;
        EXPECT_NE(L'\0', outcome.what[0]) << c.what;

        EXPECT_EQ(c.trace, trace_.Lines()) << c.what;
        ASSERT_EQ(c.boxes, g_boxes.size()) << c.what;
        // The box has no owner, keeps the OK answer and must come to the front itself, naming the
        // missing library.
        if (c.boxes != 0) {
            EXPECT_EQ(nullptr, g_boxes[0].owner);
            // Shown from the worker, which owns no window: it must come to the front itself.
            EXPECT_EQ(static_cast<UINT>(MB_OK), g_boxes[0].style & MB_TYPEMASK) << "the answer stays OK";
            EXPECT_EQ(static_cast<UINT>(MB_SETFOREGROUND | MB_TOPMOST),
                      g_boxes[0].style & (MB_SETFOREGROUND | MB_TOPMOST));
            EXPECT_NE(std::wstring::npos, g_boxes[0].text.find(L"newdev.dll"));
        }
        EXPECT_TRUE(DeviceExists(id)) << c.what;
        EXPECT_EQ(nullptr, GetModuleHandleW(L"newdev.dll")) << c.what << ": the library was not released";
    }
}

// A program without windows (the console uninstaller): no one would answer the box, and it would
// hold the run until a deployment engine ends it. The missing library is traced instead.
TEST_F(DeviceCleanup, UsbPrintUninstallWithoutLibraryShowsNoBoxWhenNoBoxMayBeShown)
{
    // The false argument forbids the box. The missing library then shows only as one trace line
    // naming newdev.dll.
    const std::wstring model = UniqueName(L"VXQUIET");
    const std::wstring id = L"USBPRINT\\" + model + L"\\1";
    MakeDevice(id);
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("USBPrintDevice", "DeviceID", {L"USBPRINT\\" + model})));
    OVERRIDE_IMPORT(box, "user32.dll", MessageBoxW, &CaptureMessageBox);
    ImportOverride fault("kernel32.dll", "LoadLibraryW", reinterpret_cast<const void*>(&RefuseLoadLibrary));
    ASSERT_TRUE(fault.active());
    g_boxes.clear();
    trace_.Clear();

    EXPECT_EQ(0, UninstallUsbPrintDevices(false).code);

    EXPECT_TRUE(g_boxes.empty());
    ASSERT_EQ(1u, trace_.Lines().size());
    EXPECT_NE(std::wstring::npos, trace_.Lines()[0].find(L"newdev.dll"));
    EXPECT_TRUE(DeviceExists(id));
}

// ---- RemoveScannerHidDevices ----------------------------------------------------------------
TEST_F(DeviceCleanup, ScannerRemovalRemovesListedUsbDevicesAndTracesEveryId)
{
    // The vendor part comes from the low 16 bits of the process ID in four hex digits, e.g.
    // process 0x12345 gives VID_2345, keeping devices of concurrent runs apart.
    wchar_t vendor[16] = {};
    wsprintfW(vendor, L"VID_%04X", GetCurrentProcessId() & 0xFFFF);
    const std::wstring scanner = std::wstring(L"USB\\") + vendor + L"&PID_3301\\" + UniqueName(L"SCAN");
    const std::wstring other = std::wstring(L"USB\\") + vendor + L"&PID_3302\\" + UniqueName(L"SCAN");
    MakeDevice(scanner, -1, GUID_DEVCLASS_IMAGE);
    MakeDevice(other, -1, GUID_DEVCLASS_IMAGE);
    std::wstring prefix = std::wstring(L"usb\\") + vendor + L"&pid_3301";
    std::transform(prefix.begin(), prefix.end(), prefix.begin(), ::towlower);
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("ScannerHID", "ScannerInfo", {prefix})));

    // The scanner removal returns 0 on success, not 1 as the USB printing removal does.
    EXPECT_EQ(0, RemoveScannerHidDevices().code);

    EXPECT_FALSE(DeviceExists(scanner));
    EXPECT_TRUE(DeviceExists(other));
    const std::vector<std::wstring> lines = trace_.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(kScannerHeaderLine, lines[0]);
    EXPECT_TRUE(TracedWithSeparator(lines, scanner));
    EXPECT_TRUE(TracedWithSeparator(lines, other));
    EXPECT_EQ(1, CountLines(lines, kRemovalLine + scanner));
    EXPECT_EQ(0, CountLines(lines, kRemovalLine + other));
    // The header, an ID and a separator for every device of the bus, one removal line.
    EXPECT_EQ(static_cast<size_t>(1 + 2 * CountLines(lines, kSeparatorLine) + 1), lines.size());
}

TEST_F(DeviceCleanup, ScannerRemovalSelectsByPrefixList)
{
    struct Case {
        const char* what;
        std::vector<std::wstring> prefixes;  // "<ID>" stands for the device's whole ID
        bool removed;
    };
    const Case cases[] = {
        {"lower-case prefix", {L"usb\\vid_1234"}, true},
        {"whole ID", {L"<ID>"}, true},
        {"whole ID and one more character", {L"<ID>0"}, false},
        {"empty prefix", {L""}, false},
        {"empty list", {}, false},
        {"two prefixes of one device", {L"USB\\VID_1234", L"usb\\vid_1234&pid_0001"}, true},
        {"second prefix", {L"USB\\VID_9999", L"<ID>"}, true},
    };
    for (const Case& c : cases) {
        // Each case gets its own device, removed at the end of the turn, so no case sees another's
        // device.
        const std::wstring id = L"USB\\VID_1234&PID_0001\\" + UniqueName(L"SEL");
        MakeDevice(id, -1, GUID_DEVCLASS_IMAGE);
        std::vector<std::wstring> prefixes;
        for (std::wstring prefix : c.prefixes) {
            size_t token = prefix.find(L"<ID>");
            if (token != std::wstring::npos)
                prefix.replace(token, 4, id);
            prefixes.push_back(prefix);
        }
        ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("ScannerHID", "ScannerInfo", prefixes))) << c.what;
        trace_.Clear();

        EXPECT_EQ(0, RemoveScannerHidDevices().code) << c.what;

        const std::vector<std::wstring> lines = trace_.Lines();
        EXPECT_EQ(!c.removed, DeviceExists(id)) << c.what;
        // Every device of the bus is traced with its separator, whether selected or not.
        EXPECT_TRUE(TracedWithSeparator(lines, id)) << c.what;
        EXPECT_EQ(c.removed ? 1 : 0, CountLines(lines, kRemovalLine + id)) << c.what;
        RemoveDevice(id);
    }
}

TEST_F(DeviceCleanup, ScannerRemovalSkipsDevicesItCannotIdentify)
{
    const std::wstring id = L"USB\\VID_1234&PID_0001\\" + UniqueName(L"ID");
    MakeDevice(id, -1, GUID_DEVCLASS_IMAGE);
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("ScannerHID", "ScannerInfo", {L"USB\\VID_1234&PID_0001"})));

    {
        // No ID read: the device counts as having an empty ID, which no prefix selects.
        OVERRIDE_IMPORT(noId, "cfgmgr32.dll", CM_Get_Device_ID_ExW, &RefuseGetDeviceIdEx);
        // The refused ID read has left "X" in the buffer. No "X" line and no removal line show it
        // is taken as empty.
        EXPECT_EQ(0, RemoveScannerHidDevices().code);
        const std::vector<std::wstring> lines = trace_.Lines();
        EXPECT_TRUE(TracedWithSeparator(lines, L""));
        EXPECT_EQ(0, CountLines(lines, L"X"));
        EXPECT_EQ(0, CountLines(lines, kRemovalLine));
        EXPECT_TRUE(DeviceExists(id));
    }
    {
        // The set's detail cannot be read: the device is selected and traced but not removed.
        OVERRIDE_IMPORT(noDetail, "setupapi.dll", SetupDiGetDeviceInfoListDetailW, &RefuseListDetail);
        trace_.Clear();
        EXPECT_EQ(0, RemoveScannerHidDevices().code);
        // The device is traced as selected, yet it still exists afterwards.
        EXPECT_EQ(1, CountLines(trace_.Lines(), kRemovalLine + id));
        EXPECT_TRUE(DeviceExists(id));
    }
}

TEST_F(DeviceCleanup, EachRemovalWalksOnlyItsOwnEnumerator)
{
    // A USB printing-class device listed as a scanner, and a device of the USB bus listed as a
    // flagged device: the scanner walk takes only the USB bus, the flagged walk only USBPRINT.
    wchar_t vendor[16] = {};
    wsprintfW(vendor, L"VID_%04X", GetCurrentProcessId() & 0xFFFF);
    const std::wstring printing = L"USBPRINT\\" + UniqueName(L"VXPIN") + L"\\7&1&0&USB";
    const std::wstring onTheBus = std::wstring(L"USB\\") + vendor + L"&PID_3303\\" + UniqueName(L"PIN");
    MakeDevice(printing);
    MakeDevice(onTheBus, -1, GUID_DEVCLASS_IMAGE);
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("ScannerHID", "ScannerInfo", {printing}) +
                                         XmlList("DEVICEFLAG", "Flag", {onTheBus})));

    EXPECT_EQ(0, RemoveScannerHidDevices().code);
    const std::vector<std::wstring> scannerLines = trace_.Lines();
    trace_.Clear();
    // An empty driver name takes every flag's prefix.
    EXPECT_EQ(0, RemoveFlaggedDevices(L"").code);
    const std::vector<std::wstring> flaggedLines = trace_.Lines();

    EXPECT_TRUE(DeviceExists(printing));
    EXPECT_TRUE(DeviceExists(onTheBus));
    EXPECT_TRUE(TracedWithSeparator(scannerLines, onTheBus));
    EXPECT_EQ(0, CountLines(scannerLines, printing));
    EXPECT_TRUE(TracedWithSeparator(flaggedLines, printing));
    EXPECT_EQ(0, CountLines(flaggedLines, onTheBus));
    EXPECT_EQ(0, CountLines(scannerLines, kRemovalLine + printing));
    EXPECT_EQ(0, CountLines(flaggedLines, kRemovalLine + onTheBus));
}

// Refusing SetupDiGetClassDevsExW makes both walks return 2. The scanner walk has written only its
// header by then, and the flagged device stays.
TEST_F(DeviceCleanup, RemovalWithoutDeviceSetReturns2)
{
    const std::wstring flagged = L"USBPRINT\\" + UniqueName(L"VXSET") + L"\\1";
    MakeDevice(flagged);
    ASSERT_TRUE(LoadSetupDescriptionWith(XmlList("DEVICEFLAG", "Flag", {flagged})));
    OVERRIDE_IMPORT(noSet, "setupapi.dll", SetupDiGetClassDevsExW, &RefuseGetClassDevsEx);

    EXPECT_EQ(2, RemoveScannerHidDevices().code);
    EXPECT_EQ(std::vector<std::wstring>{kScannerHeaderLine}, trace_.Lines());
    EXPECT_EQ(2, RemoveFlaggedDevices(L"").code);
    EXPECT_TRUE(DeviceExists(flagged));
}

// ---- RemoveFlaggedDevices -------------------------------------------------------------------
TEST_F(DeviceCleanup, FlaggedRemovalTakesThePrefixOfTheNamedDriverOrAll)
{
    // A process-unique suffix keeps driver names and models apart from any other run.
    const std::wstring suffix = UniqueName(L"");
    const std::wstring modelA = L"USBPRINT\\VXFLAGA" + suffix;
    const std::wstring modelB = L"USBPRINT\\VXFLAGB" + suffix;
    const std::wstring driverA = L"Vellix A " + suffix;
    const std::wstring driverB = L"Vellix B " + suffix;
    const std::wstring driverEmpty = L"Vellix E " + suffix;
    // The third flag has no text, so its driver has no prefix to remove by.
    ASSERT_TRUE(LoadSetupDescriptionWith("<DEVICEFLAG><Flag ID=\"" + Narrow(driverA) + "\">" + XmlEscaped(modelA) +
                                         "</Flag><Flag ID=\"" + Narrow(driverB) + "\">" + XmlEscaped(modelB) +
                                         "</Flag><Flag ID=\"" + Narrow(driverEmpty) + "\"></Flag></DEVICEFLAG>"));
    const std::wstring deviceA = modelA + L"\\7&1&0&USB";
    const std::wstring deviceB = modelB + L"\\7&2&0&USB";

    struct Case {
        const char* what;
        std::wstring key;
        int result;
        bool removedA;
        bool removedB;
    };
    // An unknown driver and a flag without text both give 2 and only the no-prefix line, removing
    // nothing.
    const Case cases[] = {
        {"driver A", driverA, 0, true, false},
        {"driver B", driverB, 0, false, true},
        {"every flag", L"", 0, true, true},
        {"unknown driver", L"Vellix Z " + suffix, 2, false, false},
        {"flag without text", driverEmpty, 2, false, false},
    };
    for (const Case& c : cases) {
        // Both devices are made again for each case, because a removing case deletes them;
        // MakeDevice clears leftovers first.
        MakeDevice(deviceA);
        MakeDevice(deviceB);
        trace_.Clear();

        EXPECT_EQ(c.result, RemoveFlaggedDevices(c.key.c_str()).code) << c.what;

        const std::vector<std::wstring> lines = trace_.Lines();
        EXPECT_EQ(!c.removedA, DeviceExists(deviceA)) << c.what;
        EXPECT_EQ(!c.removedB, DeviceExists(deviceB)) << c.what;
        EXPECT_EQ(c.removedA ? 1 : 0, CountLines(lines, kRemovalLine + deviceA)) << c.what;
        EXPECT_EQ(c.removedB ? 1 : 0, CountLines(lines, kRemovalLine + deviceB)) << c.what;
        if (c.result == 0) {
            EXPECT_TRUE(TracedWithSeparator(lines, deviceA)) << c.what;
            EXPECT_TRUE(TracedWithSeparator(lines, deviceB)) << c.what;
        } else {
            EXPECT_EQ(std::vector<std::wstring>{kNoPrefixLine}, lines) << c.what;
        }
    }

    // Without a setup description no driver has a prefix.
    MakeDevice(deviceA);
    UnloadSetupDescription();
    trace_.Clear();
    // With nothing loaded, even a driver that was listed before has no prefix.
    EXPECT_EQ(2, RemoveFlaggedDevices(driverA.c_str()).code);
    EXPECT_EQ(std::vector<std::wstring>{kNoPrefixLine}, trace_.Lines());
    EXPECT_TRUE(DeviceExists(deviceA));
}

// ---- MarkDevicesForReinstall ----------------------------------------------------------------
TEST_F(DeviceCleanup, ReinstallMarkSetsTheFlagAndKeepsTheOthers)
{
    const std::wstring model = UniqueName(L"VXMARK");
    const std::wstring plain = L"USBPRINT\\" + model + L"\\1";
    const std::wstring alreadyMarked = L"USBPRINT\\" + model + L"\\2";
    const std::wstring elsewhere = L"USBPRINT\\" + UniqueName(L"VXELSE") + L"\\1";
    // 0x400 becomes 0x420. A device that already has the bit keeps 0x421, and a device under
    // another enumerator keeps 0x400.
    MakeDevice(plain, 0x400);
    MakeDevice(alreadyMarked, 0x401 | kReinstall);
    MakeDevice(elsewhere, 0x400);
    // The enumerator is lower-cased, so matching it must ignore letter case.
    std::wstring enumerator = L"usbprint\\" + model;
    std::transform(enumerator.begin(), enumerator.end(), enumerator.begin(), ::towlower);

    EXPECT_TRUE(MarkDevicesForReinstall(enumerator.c_str()));

    EXPECT_EQ(0x400 | kReinstall, ConfigFlags(plain));
    EXPECT_EQ(0x401 | kReinstall, ConfigFlags(alreadyMarked));
    EXPECT_EQ(0x400, ConfigFlags(elsewhere));
}

TEST_F(DeviceCleanup, ReinstallMarkOfAnEmptyOrUnknownEnumeratorChangesNothing)
{
    const std::wstring device = L"USBPRINT\\" + UniqueName(L"VXSTAY") + L"\\1";
    MakeDevice(device, 0x400);

    // An empty or null enumerator returns false. The unknown enumerator's result is not checked;
    // only that nothing changed.
    EXPECT_FALSE(MarkDevicesForReinstall(L""));
    EXPECT_FALSE(MarkDevicesForReinstall(nullptr));
    MarkDevicesForReinstall((L"USBPRINT\\" + UniqueName(L"VXNOSUCH")).c_str());

    EXPECT_EQ(0x400, ConfigFlags(device));
}

TEST_F(DeviceCleanup, ReinstallMarkStopsAtTheFirstDeviceItCannotMark)
{
    const std::wstring model = UniqueName(L"VXSTOP");
    const std::wstring first = L"USBPRINT\\" + model + L"\\1";
    const std::wstring unflagged = L"USBPRINT\\" + model + L"\\2";
    const std::wstring third = L"USBPRINT\\" + model + L"\\3";
    MakeDevice(first, 0x400);
    MakeDevice(unflagged);  // no ConfigFlags value: reading the flags fails
    MakeDevice(third, 0x400);
    const std::wstring enumerator = L"USBPRINT\\" + model;

    // The walk marks the first device, fails at the one without flags and never reaches the third.
    EXPECT_FALSE(MarkDevicesForReinstall(enumerator.c_str()));
    EXPECT_EQ(0x400 | kReinstall, ConfigFlags(first));
    // ConfigFlags reports -1 when the device has no ConfigFlags value.
    EXPECT_EQ(-1, ConfigFlags(unflagged));
    EXPECT_EQ(0x400, ConfigFlags(third));

    // Flags that cannot be written back end the walk at the first device too.
    RemoveDevice(unflagged);
    // MakeDevice removes and remakes the first device, clearing the earlier mark back to 0x400.
    MakeDevice(first, 0x400);
    OVERRIDE_IMPORT(noWrite, "setupapi.dll", SetupDiSetDeviceRegistryPropertyW, &RefuseSetProperty);
    EXPECT_FALSE(MarkDevicesForReinstall(enumerator.c_str()));
    // Exactly one write is attempted. The refusal ends the walk before the third device.
    EXPECT_EQ(1, g_propertyWrites);
    EXPECT_EQ(0x400, ConfigFlags(first));
    EXPECT_EQ(0x400, ConfigFlags(third));
}

}  // namespace
