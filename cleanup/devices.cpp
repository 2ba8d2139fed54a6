#include "cleanup/devices.h"

#include "base/bounded_text.h"
#include "base/trace.h"
#include "setup/setup_description.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <initguid.h>  // the device class GUIDs are defined in this file
#include <devguid.h>
#include <regstr.h>
#include <setupapi.h>

#include <cwchar>
#include <vector>

namespace {

// Named with DIGCF_ALLCLASSES, where it does not narrow the device set.
const GUID& kDeviceSetClass = GUID_DEVCLASS_PRINTER;

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}, the USB printing interface class. Named with
// DIGCF_ALLCLASSES and no enumerator, the set holds every installed device of the machine.
const GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

// Device instance IDs are read into buffers of the platform's maximum length.
constexpr size_t kDeviceIdCapacity = MAX_DEVICE_ID_LEN;

// Enumerators of the two removal walks: the scanners sit on the USB bus, the flagged devices
// are USB printing-class devices.
constexpr wchar_t kScannerEnumerator[] = L"USB";
constexpr wchar_t kFlaggedDeviceEnumerator[] = L"USBPRINT";

// Setup description lists of device prefixes, all read with the attribute "ID" (unused).
constexpr wchar_t kScannerPrefixListPath[] = L"/SERTUP_INFO/ScannerHID/ScannerInfo";
constexpr wchar_t kDeviceFlagPath[] = L"/SERTUP_INFO/DEVICEFLAG/Flag";
constexpr wchar_t kUsbPrintPrefixListPath[] = L"/SERTUP_INFO/USBPrintDevice/DeviceID";
constexpr char kPrefixListAttribute[] = "ID";

// The prefix table of MatchDeviceIdPrefix: the first 30 listed prefixes, each cut to 129
// characters; prefixes listed after the 30th are ignored.
constexpr size_t kPrefixTableEntries = 30;
constexpr size_t kPrefixTableTextCapacity = 130;

// The device-uninstall entry point, resolved at run time.
constexpr wchar_t kDeviceInstallLibrary[] = L"newdev.dll";
constexpr char kUninstallDeviceEntryPoint[] = "DiUninstallDevice";
using UninstallDeviceFunction = BOOL(WINAPI*)(HWND, HDEVINFO, PSP_DEVINFO_DATA, DWORD, PBOOL);

constexpr wchar_t kDeviceInstallLibraryMissingText[] =
    L"The device installation library newdev.dll could not be loaded. The USB printing devices were not uninstalled.";

// Trace texts.
constexpr wchar_t kTraceScannerRemovalHeader[] = L"Removing the scanner devices on the USB bus";
constexpr wchar_t kTraceDeviceSeparator[] = L"----------";
constexpr wchar_t kTraceNoPrefixForKey[] = L"No device prefix is listed for this printer driver";
constexpr wchar_t kTraceRemovalRequested[] = L"DIF_REMOVE called for the device, ID: ";
static_assert(sizeof(kTraceRemovalRequested) / sizeof(kTraceRemovalRequested[0]) - 1 == 38,
              "the removal message is 38 characters long");
constexpr wchar_t kTraceEntryPointMissing[] = L"DiUninstallDevice was not found in newdev.dll";
constexpr wchar_t kTraceUsbPrintSetUnavailable[] = L"The device set of the USB printing devices could not be built";
constexpr wchar_t kTraceUninstallFailedFormat[] = L"DiUninstallDevice failed with error %lu";

// The ID as the configuration manager reads it for the machine; empty when it cannot be read
// whole.
bool ReadDeviceId(DEVINST devInst, HMACHINE machine, wchar_t (&deviceId)[kDeviceIdCapacity])
{
    bool read = CM_Get_Device_ID_ExW(devInst, deviceId, kDeviceIdCapacity, 0, machine) == CR_SUCCESS;
    if (!read)
        deviceId[0] = L'\0';
    return read;
}

bool MatchesListedPrefix(const wchar_t* deviceId, const SetupItemList& prefixes)
{
    bool matched = false;
    for (size_t i = 0; i < prefixes.size() && !matched; ++i)
        matched = DeviceIdPrefixMatches(prefixes[i].text, deviceId);
    return matched;
}

// Sets CONFIGFLAG_REINSTALL in the device's flags, as long as the platform reports them.
bool MarkDeviceForReinstall(HDEVINFO deviceSet, SP_DEVINFO_DATA* device)
{
    bool marked = false;
    DWORD size = 0;
    // Asked without a buffer, the call fails by design; only the size it reports counts.
    SetupDiGetDeviceRegistryPropertyW(deviceSet, device, SPDRP_CONFIGFLAGS, nullptr, nullptr, 0, &size);
    if (size != 0) {
        std::vector<BYTE> flags(size);
        if (SetupDiGetDeviceRegistryPropertyW(deviceSet, device, SPDRP_CONFIGFLAGS, nullptr, flags.data(), size,
                                              nullptr)) {
            // The flags are a little-endian value and CONFIGFLAG_REINSTALL lies in its lowest
            // byte: set there, it reaches a value of any reported length without reading past it.
            flags[0] |= static_cast<BYTE>(CONFIGFLAG_REINSTALL);
            marked = SetupDiSetDeviceRegistryPropertyW(deviceSet, device, SPDRP_CONFIGFLAGS, flags.data(), size) != FALSE;
        }
    }
    return marked;
}

// Traces the device's ID and removes the device when a prefix selects it.
void RemoveDeviceWhenListed(HDEVINFO deviceSet, SP_DEVINFO_DATA* device, const SetupItemList& prefixes)
{
    wchar_t deviceId[kDeviceIdCapacity] = {};
    ReadDeviceId(device->DevInst, nullptr, deviceId);
    Trace(deviceId);
    Trace(kTraceDeviceSeparator);
    if (MatchesListedPrefix(deviceId, prefixes)) {
        // The device is removed only while the set's machine still knows it by an ID.
        SP_DEVINFO_LIST_DETAIL_DATA_W detail = {};
        detail.cbSize = sizeof(detail);
        wchar_t confirmedId[kDeviceIdCapacity] = {};
        if (SetupDiGetDeviceInfoListDetailW(deviceSet, &detail) &&
            ReadDeviceId(device->DevInst, detail.RemoteMachineHandle, confirmedId)) {
            // A failed removal is not reported beyond the line below, which every selected
            // device gets.
            SetupDiCallClassInstaller(DIF_REMOVE, deviceSet, device);
        }
        wchar_t line[sizeof(kTraceRemovalRequested) / sizeof(kTraceRemovalRequested[0]) + kDeviceIdCapacity] = {};
        CopyText(line, kTraceRemovalRequested);
        AppendText(line, deviceId);
        Trace(line);
    }
}

// The removal walk shared by the scanner and the flagged devices.
int RemoveDevicesWithPrefixes(const wchar_t* enumerator, const SetupItemList& prefixes)
{
    int result = 2;
    HDEVINFO deviceSet =
        SetupDiGetClassDevsExW(&kDeviceSetClass, enumerator, nullptr, DIGCF_ALLCLASSES, nullptr, nullptr, nullptr);
    if (deviceSet != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        for (DWORD index = 0; SetupDiEnumDeviceInfo(deviceSet, index, &device); ++index)
            RemoveDeviceWhenListed(deviceSet, &device, prefixes);
        SetupDiDestroyDeviceInfoList(deviceSet);
        result = 0;
    }
    return result;
}

// Uninstalls each device that MatchDeviceIdPrefix selects, up to the first failure.
void UninstallListedDevices(HDEVINFO deviceSet, UninstallDeviceFunction uninstallDevice)
{
    bool failed = false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; !failed && SetupDiEnumDeviceInfo(deviceSet, index, &device); ++index) {
        wchar_t deviceId[kDeviceIdCapacity] = {};
        if (!SetupDiGetDeviceInstanceIdW(deviceSet, &device, deviceId, kDeviceIdCapacity, nullptr))
            deviceId[0] = L'\0';
        if (MatchDeviceIdPrefix(deviceId) && !uninstallDevice(nullptr, deviceSet, &device, 0, nullptr)) {
            DWORD error = GetLastError();
            TraceFormat(kTraceUninstallFailedFormat, static_cast<unsigned long>(error));
            failed = true;
        }
    }
}

}  // namespace

bool DeviceIdPrefixMatches(const wchar_t* prefix, const wchar_t* deviceId)
{
    bool matched = false;
    if (prefix != nullptr && prefix[0] != L'\0' && deviceId != nullptr)
        matched = _wcsnicmp(deviceId, prefix, wcslen(prefix)) == 0;
    return matched;
}

bool MarkDevicesForReinstall(const wchar_t* enumerator)
{
    bool marked = false;
    // An empty enumerator would name every device of the machine.
    if (enumerator != nullptr && enumerator[0] != L'\0') {
        HDEVINFO deviceSet = SetupDiGetClassDevsW(&kDeviceSetClass, enumerator, nullptr, DIGCF_ALLCLASSES);
        if (deviceSet != INVALID_HANDLE_VALUE) {
            marked = true;
            SP_DEVINFO_DATA device = {};
            device.cbSize = sizeof(device);
            for (DWORD index = 0; marked && SetupDiEnumDeviceInfo(deviceSet, index, &device); ++index)
                marked = MarkDeviceForReinstall(deviceSet, &device);
            SetupDiDestroyDeviceInfoList(deviceSet);
        }
    }
    return marked;
}

int RemoveScannerHidDevices()
{
    Trace(kTraceScannerRemovalHeader);
    SetupItemList prefixes;
    // Without a setup description the list stays empty: the devices are only traced.
    QuerySiblingList(kScannerPrefixListPath, kPrefixListAttribute, prefixes);
    return RemoveDevicesWithPrefixes(kScannerEnumerator, prefixes);
}

int RemoveFlaggedDevices(const wchar_t* key)
{
    int result = 2;
    SetupItemList prefixes;
    if (key == nullptr || key[0] == L'\0') {
        QuerySiblingList(kDeviceFlagPath, kPrefixListAttribute, prefixes);
        result = RemoveDevicesWithPrefixes(kFlaggedDeviceEnumerator, prefixes);
    } else {
        SetupItem prefix = {};
        if (QueryTextByAttrValue(kDeviceFlagPath, key, prefix.text) && prefix.text[0] != L'\0') {
            prefixes.push_back(prefix);
            result = RemoveDevicesWithPrefixes(kFlaggedDeviceEnumerator, prefixes);
        } else {
            Trace(kTraceNoPrefixForKey);
        }
    }
    return result;
}

int UninstallUsbPrintDevices()
{
    int result = 0;
    HMODULE library = LoadLibraryW(kDeviceInstallLibrary);
    if (library == nullptr) {
        MessageBoxW(nullptr, kDeviceInstallLibraryMissingText, nullptr, MB_OK);
    } else {
        auto uninstallDevice = reinterpret_cast<UninstallDeviceFunction>(
            reinterpret_cast<void*>(GetProcAddress(library, kUninstallDeviceEntryPoint)));
        if (uninstallDevice == nullptr) {
            Trace(kTraceEntryPointMissing);
        } else {
            HDEVINFO deviceSet = SetupDiGetClassDevsW(&kUsbPrintInterface, nullptr, nullptr, DIGCF_ALLCLASSES);
            if (deviceSet == INVALID_HANDLE_VALUE) {
                Trace(kTraceUsbPrintSetUnavailable);
            } else {
                UninstallListedDevices(deviceSet, uninstallDevice);
                SetupDiDestroyDeviceInfoList(deviceSet);
                result = 1;
            }
        }
        FreeLibrary(library);
    }
    return result;
}

bool MatchDeviceIdPrefix(const wchar_t* deviceId)
{
    wchar_t prefixTable[kPrefixTableEntries][kPrefixTableTextCapacity] = {};
    size_t used = 0;
    SetupItemList listed;
    if (QuerySiblingList(kUsbPrintPrefixListPath, kPrefixListAttribute, listed)) {
        for (size_t i = 0; i < listed.size() && used < kPrefixTableEntries; ++i)
            CopyText(prefixTable[used++], listed[i].text);
    }
    bool matched = false;
    for (size_t i = 0; i < used && !matched; ++i)
        matched = DeviceIdPrefixMatches(prefixTable[i], deviceId);
    return matched;
}
