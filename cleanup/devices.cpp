#include "cleanup/devices.h"

#include "app/environment_probe.h"  // SuiteModel
#include "base/bounded_text.h"
#include "base/handle_guards.h"
#include "base/outcome.h"
#include "base/status_codes.h"
#include "base/trace.h"
#include "setup/setup_description.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <initguid.h>  // the device class GUIDs are defined in this file
#include <devguid.h>
#include <regstr.h>
#include <setupapi.h>

#include <cwchar>
#include <iterator>
#include <type_traits>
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

// A model's USB printing devices: "USBPRINT\Vellix<second word of the model name>_series", and
// its fax twin with "_Fax" appended.
constexpr wchar_t kModelDeviceIdStart[] = L"USBPRINT\\Vellix";
constexpr wchar_t kModelDeviceIdEnd[] = L"_series";
constexpr wchar_t kFaxDeviceSuffix[] = L"_Fax";
constexpr size_t kModelWordCapacity = std::extent_v<decltype(SuiteModel::name)>;
constexpr size_t kModelDeviceIdCapacity =
    std::size(kModelDeviceIdStart) + kModelWordCapacity + std::size(kModelDeviceIdEnd) + std::size(kFaxDeviceSuffix);

// The setup description's lists of device prefixes are all read with the attribute "ID"
// (unused). The prefix table of MatchDeviceIdPrefix: the first 30 listed prefixes, each cut to 129
// characters; prefixes listed after the 30th are ignored.
constexpr size_t kPrefixTableEntries = 30;
constexpr size_t kPrefixTableTextCapacity = 130;

// The device-uninstall entry point, resolved at run time from the system directory only: a
// library of that name beside the program, or anywhere else on the search path, is not the
// system's.
constexpr wchar_t kDeviceInstallLibraryName[] = L"newdev.dll";
constexpr size_t kLibraryPathCapacity = MAX_PATH;
constexpr char kUninstallDeviceEntryPoint[] = "DiUninstallDevice";
using UninstallDeviceFunction = BOOL(WINAPI*)(HWND, HDEVINFO, PSP_DEVINFO_DATA, DWORD, PBOOL);

constexpr wchar_t kDeviceInstallLibraryMissingText[] =
    L"The device installation library newdev.dll could not be loaded. The USB printing devices were not uninstalled.";

// Trace texts.
constexpr wchar_t kTraceScannerRemovalHeader[] = L"Removing the scanner devices on the USB bus";
constexpr wchar_t kTraceDeviceSeparator[] = L"----------";
constexpr wchar_t kTraceNoPrefixForKey[] = L"No device prefix is listed for this printer driver";
constexpr wchar_t kTraceRemovalRequested[] = L"DIF_REMOVE called for the device, ID: ";
static_assert(std::size(kTraceRemovalRequested) - 1 == 38, "the removal message is 38 characters long");
constexpr wchar_t kTraceEntryPointMissing[] = L"DiUninstallDevice was not found in newdev.dll";
constexpr wchar_t kTraceUsbPrintSetUnavailable[] = L"The device set of the USB printing devices could not be built";
constexpr wchar_t kTraceUninstallFailedFormat[] = L"DiUninstallDevice failed with error %lu";
constexpr wchar_t kTraceUninstallModel[] = L"--- my Uninstall model :";

// What an outcome names when the USB printing devices could not even be listed.
constexpr wchar_t kUsbPrintDevicesWhat[] = L"the USB printing devices";

// The device information set of one operation, destroyed when the operation ends.
struct DeviceSetTraits {
    using Handle = HDEVINFO;
    static HDEVINFO None() { return INVALID_HANDLE_VALUE; }
    static void Release(HDEVINFO deviceSet) { SetupDiDestroyDeviceInfoList(deviceSet); }
};
using ScopedDeviceSet = ScopedHandle<DeviceSetTraits>;

// Hands every device of the set, at index 0, 1, 2, ..., to visit(device) until the set has no
// further device or visit returns false. True when no visit stopped the walk.
template <class Visit> bool ForEachDevice(HDEVINFO deviceSet, Visit visit)
{
    bool goOn = true;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; goOn && SetupDiEnumDeviceInfo(deviceSet, index, &device); ++index)
        goOn = visit(device);
    return goOn;
}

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

// Traces the device's ID and removes the device when a prefix selects it; counted in `outcome`.
void RemoveDeviceWhenListed(HDEVINFO deviceSet, SP_DEVINFO_DATA* device, const SetupItemList& prefixes,
                            Outcome& outcome)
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
            // A failed removal is traced no further than the line below, which every selected
            // device gets; the outcome names it.
            if (SetupDiCallClassInstaller(DIF_REMOVE, deviceSet, device))
                NoteRemoved(outcome);
            else
                NoteNotRemoved(outcome, deviceId, GetLastError());
        }
        wchar_t line[std::size(kTraceRemovalRequested) + kDeviceIdCapacity] = {};
        CopyText(line, kTraceRemovalRequested);
        AppendText(line, deviceId);
        Trace(line);
    }
}

// The removal walk shared by the scanner and the flagged devices.
Outcome RemoveDevicesWithPrefixes(const wchar_t* enumerator, const SetupItemList& prefixes)
{
    Outcome outcome = NothingThere(kTargetAbsent);
    ScopedDeviceSet deviceSet(
        SetupDiGetClassDevsExW(&kDeviceSetClass, enumerator, nullptr, DIGCF_ALLCLASSES, nullptr, nullptr, nullptr));
    if (deviceSet.valid()) {
        ForEachDevice(deviceSet.get(), [&](SP_DEVINFO_DATA& device) {
            RemoveDeviceWhenListed(deviceSet.get(), &device, prefixes, outcome);
            return true;
        });
        outcome.code = kDone;
    }
    return outcome;
}

// The prefix table of MatchDeviceIdPrefix, read from the setup description.
struct PrefixTable {
    wchar_t prefixes[kPrefixTableEntries][kPrefixTableTextCapacity];
    size_t used;
};

void ReadPrefixTable(PrefixTable& table)
{
    table.used = 0;
    SetupItemList listed;
    if (QuerySiblingList(kSetupUsbPrintDeviceListPath, kSetupIdAttribute, listed)) {
        for (size_t i = 0; i < listed.size() && table.used < kPrefixTableEntries; ++i)
            CopyText(table.prefixes[table.used++], listed[i].text);
    }
}

bool MatchesPrefixTable(const PrefixTable& table, const wchar_t* deviceId)
{
    bool matched = false;
    for (size_t i = 0; i < table.used && !matched; ++i)
        matched = DeviceIdPrefixMatches(table.prefixes[i], deviceId);
    return matched;
}

// Uninstalls each device that MatchDeviceIdPrefix selects, up to the first failure. The table
// is read once for the whole walk: the set holds every device of the machine, and the setup
// description does not change while it runs.
void UninstallListedDevices(HDEVINFO deviceSet, UninstallDeviceFunction uninstallDevice, Outcome& outcome)
{
    PrefixTable table;
    ReadPrefixTable(table);
    ForEachDevice(deviceSet, [&](SP_DEVINFO_DATA& device) {
        bool goOn = true;
        wchar_t deviceId[kDeviceIdCapacity] = {};
        if (!SetupDiGetDeviceInstanceIdW(deviceSet, &device, deviceId, kDeviceIdCapacity, nullptr))
            deviceId[0] = L'\0';
        if (!MatchesPrefixTable(table, deviceId)) {
            // not the suite's
        } else if (uninstallDevice(nullptr, deviceSet, &device, 0, nullptr)) {
            NoteRemoved(outcome);
        } else {
            DWORD error = GetLastError();
            TraceFormat(kTraceUninstallFailedFormat, static_cast<unsigned long>(error));
            NoteNotRemoved(outcome, deviceId, error);
            goOn = false;
        }
        return goOn;
    });
}

// The device-installation library of the system directory; none when it cannot be loaded.
HMODULE LoadDeviceInstallLibrary()
{
    HMODULE library = nullptr;
    wchar_t path[kLibraryPathCapacity] = {};
    UINT length = GetSystemDirectoryW(path, kLibraryPathCapacity);
    if (length != 0 && length < kLibraryPathCapacity && AppendText(path, L"\\") &&
        AppendText(path, kDeviceInstallLibraryName))
        library = LoadLibraryW(path);
    return library;
}

// The characters between the first and the second blank of the model name; empty without two
// blanks.
void SecondWord(const wchar_t* modelName, wchar_t (&word)[kModelWordCapacity])
{
    word[0] = L'\0';
    const wchar_t* firstBlank = modelName != nullptr ? wcschr(modelName, L' ') : nullptr;
    if (firstBlank != nullptr) {
        const wchar_t* start = firstBlank + 1;
        const wchar_t* secondBlank = wcschr(start, L' ');
        if (secondBlank != nullptr) {
            size_t length = static_cast<size_t>(secondBlank - start);
            CopyText(word, length + 1 < kModelWordCapacity ? length + 1 : kModelWordCapacity, start);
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

bool MarkDevicesForReinstall(const wchar_t* enumerator, Outcome* tally)
{
    bool marked = false;
    // An empty enumerator would name every device of the machine.
    if (enumerator != nullptr && enumerator[0] != L'\0') {
        ScopedDeviceSet deviceSet(SetupDiGetClassDevsW(&kDeviceSetClass, enumerator, nullptr, DIGCF_ALLCLASSES));
        if (deviceSet.valid()) {
            marked = ForEachDevice(deviceSet.get(), [&](SP_DEVINFO_DATA& device) {
                bool markedOne = MarkDeviceForReinstall(deviceSet.get(), &device);
                if (tally != nullptr && markedOne)
                    NoteRemoved(*tally);
                else if (tally != nullptr)
                    NoteNotRemoved(*tally, enumerator, GetLastError());
                return markedOne;
            });
        }
    }
    return marked;
}

Outcome MarkModelDevicesForReinstall(const wchar_t* modelName)
{
    Outcome outcome = NothingThere();
    wchar_t word[kModelWordCapacity];
    SecondWord(modelName, word);
    wchar_t deviceId[kModelDeviceIdCapacity] = {};
    CopyText(deviceId, kModelDeviceIdStart);
    AppendText(deviceId, word);
    AppendText(deviceId, kModelDeviceIdEnd);
    Trace(kTraceUninstallModel);
    Trace(deviceId);
    MarkDevicesForReinstall(deviceId, &outcome);
    AppendText(deviceId, kFaxDeviceSuffix);
    MarkDevicesForReinstall(deviceId, &outcome);
    return outcome;
}

Outcome RemoveScannerHidDevices()
{
    Trace(kTraceScannerRemovalHeader);
    SetupItemList prefixes;
    // Without a setup description the list stays empty: the devices are only traced.
    QuerySiblingList(kSetupScannerDeviceListPath, kSetupIdAttribute, prefixes);
    return RemoveDevicesWithPrefixes(kScannerEnumerator, prefixes);
}

Outcome RemoveFlaggedDevices(const wchar_t* key)
{
    Outcome result = NothingThere(kTargetAbsent);
    SetupItemList prefixes;
    if (key == nullptr || key[0] == L'\0') {
        QuerySiblingList(kSetupDeviceFlagListPath, kSetupIdAttribute, prefixes);
        result = RemoveDevicesWithPrefixes(kFlaggedDeviceEnumerator, prefixes);
    } else {
        SetupItem prefix = {};
        if (QueryTextByAttrValue(kSetupDeviceFlagListPath, key, prefix.text) && prefix.text[0] != L'\0') {
            prefixes.push_back(prefix);
            result = RemoveDevicesWithPrefixes(kFlaggedDeviceEnumerator, prefixes);
        } else {
            Trace(kTraceNoPrefixForKey);
        }
    }
    return result;
}

Outcome UninstallUsbPrintDevices(bool mayShowBox)
{
    Outcome result = NothingThere(kStepNotRan);
    ScopedModule library(LoadDeviceInstallLibrary());
    UninstallDeviceFunction uninstallDevice = nullptr;
    const DWORD libraryError = library.valid() ? ERROR_SUCCESS : GetLastError();
    if (library.valid())
        uninstallDevice = reinterpret_cast<UninstallDeviceFunction>(
            reinterpret_cast<void*>(GetProcAddress(library.get(), kUninstallDeviceEntryPoint)));
    if (!library.valid() && !mayShowBox) {
        // A box no one sees would hold the run until a deployment engine ends it.
        Trace(kDeviceInstallLibraryMissingText);
        NoteNotRemoved(result, kDeviceInstallLibraryName, libraryError);
    } else if (!library.valid()) {
        // Shown from the worker thread, which has no window: without these it may open behind
        // the wizard while the bar stands still.
        MessageBoxW(nullptr, kDeviceInstallLibraryMissingText, nullptr, MB_OK | MB_SETFOREGROUND | MB_TOPMOST);
        NoteNotRemoved(result, kDeviceInstallLibraryName, libraryError);
    } else if (uninstallDevice == nullptr) {
        Trace(kTraceEntryPointMissing);
        NoteNotRemoved(result, kDeviceInstallLibraryName, ERROR_PROC_NOT_FOUND);
    } else {
        ScopedDeviceSet deviceSet(SetupDiGetClassDevsW(&kUsbPrintInterface, nullptr, nullptr, DIGCF_ALLCLASSES));
        if (deviceSet.valid()) {
            UninstallListedDevices(deviceSet.get(), uninstallDevice, result);
            result.code = kStepRan;
        } else {
            NoteNotRemoved(result, kUsbPrintDevicesWhat, GetLastError());
            Trace(kTraceUsbPrintSetUnavailable);
        }
    }
    return result;
}

bool MatchDeviceIdPrefix(const wchar_t* deviceId)
{
    PrefixTable table;
    ReadPrefixTable(table);
    return MatchesPrefixTable(table, deviceId);
}
