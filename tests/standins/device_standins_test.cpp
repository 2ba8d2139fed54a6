// The device stand-ins (cfgmgr32.dll, newdev.dll) in the prepared prefix, through the calls the
// uninstaller makes: devices are made with SetupAPI under Enum\<instance ID>, walked, read and
// removed, and what remains in the registry is looked at.
#include "platform_state.h"
#include "test_devices.h"
#include "standin_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cfgmgr32.h>
#include <initguid.h>  // the device class GUIDs are defined in this file
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// {28D78FAD-5A12-11D1-AE5B-0000F803A8C2}: the USB printing interface class that the
// uninstaller names when it walks every device of the machine.
constexpr GUID kUsbPrintInterface = {0x28d78fad, 0x5a12, 0x11d1, {0xae, 0x5b, 0x00, 0x00, 0xf8, 0x03, 0xa8, 0xc2}};

using UninstallDeviceFunction = BOOL(WINAPI*)(HWND, HDEVINFO, PSP_DEVINFO_DATA, DWORD, PBOOL);

// An instance ID unique to this process under the given device ID (enumerator\model).
std::wstring InstanceId(const wchar_t* deviceId, const wchar_t* instanceStem)
{
    // Appends the process ID to the stem so that runs sharing the registry do not collide. Device
    // ID USBPRINT\X, stem "7&1234&0&USB" and process 42 give "USBPRINT\X\7&1234&0&USB42".
    return std::wstring(deviceId) + L"\\" + instanceStem + std::to_wstring(GetCurrentProcessId());
}

// Compares only the first prefix.size() characters, ignoring case, so a lowercase prefix matches
// an uppercase ID. An empty prefix, or a text shorter than the prefix, never matches.
bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    return !prefix.empty() && text.size() >= prefix.size() &&
           _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Fixture that remembers every instance ID it registers. After each test it removes those devices
// and deletes their Enum keys, whether the test passed or already removed them, and it frees the
// device-uninstall library if a test loaded it.
class DeviceStandins : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (const std::wstring& id : made_) {
            RemoveDevice(id);
            // Deletes the whole key tree even after RemoveDevice, so nothing registered by the
            // test stays behind if removal left keys.
            DeleteKeyTree(HKEY_LOCAL_MACHINE, EnumKey(id));
        }
        if (newdev_)
            FreeLibrary(newdev_);
    }

    // Registers a device as a driver installation does: its keys under Enum\<id>, with the class.
    void MakeDevice(const std::wstring& id, const GUID& deviceClass)
    {
        RemoveDevice(id);  // left over from an earlier run that did not finish
        // Recorded before registration, so an ASSERT failing below still leaves the ID for
        // TearDown to clean up.
        made_.push_back(id);
        // The call must return an empty string; any other text is printed by the failed assertion.
        ASSERT_EQ("", RegisterTestDevice(id, deviceClass));
        ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, EnumKey(id)));
    }

    static void RemoveDevice(const std::wstring& id) { RemoveTestDevice(id); }

    // The device-uninstall entry point, loaded as the uninstaller loads it; null when the
    // library is Wine's own, whose entry point would end this process.
    UninstallDeviceFunction LoadUninstallDevice()
    {
        // The handle is kept in newdev_ so that TearDown can free it after the returned function
        // pointer is no longer used.
        newdev_ = LoadLibraryW(L"newdev.dll");
        FARPROC address = newdev_ && !IsWineBuiltin(newdev_) ? GetProcAddress(newdev_, "DiUninstallDevice") : nullptr;
        // FARPROC is converted through void* to reach the function pointer type.
        return reinterpret_cast<UninstallDeviceFunction>(reinterpret_cast<void*>(address));
    }

    std::vector<std::wstring> made_;
    HMODULE newdev_ = nullptr;
};

// The IDs of a device set as CM_Get_Device_ID_ExW reads them, each checked against SetupAPI's.
std::vector<std::wstring> ReadIdsOfSet(HDEVINFO set, HMACHINE machine)
{
    std::vector<std::wstring> ids;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        // Zero-filled, so an ID that a failed call never wrote compares as an empty string.
        wchar_t id[MAX_DEVICE_ID_LEN] = {};
        CONFIGRET result = CM_Get_Device_ID_ExW(device.DevInst, id, MAX_DEVICE_ID_LEN, 0, machine);
        wchar_t expected[MAX_DEVICE_ID_LEN] = {};
        SetupDiGetDeviceInstanceIdW(set, &device, expected, MAX_DEVICE_ID_LEN, nullptr);
        EXPECT_EQ(CR_SUCCESS, result) << Narrow(expected);
        EXPECT_STREQ(expected, id);
        ids.emplace_back(id);
    }
    return ids;
}

bool Contains(const std::vector<std::wstring>& ids, const std::wstring& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST_F(DeviceStandins, InstanceIdsAreReadAsTheDeviceWalksReadThem)
{
    const std::wstring printer = InstanceId(L"USBPRINT\\VELLIXLX-2100", L"7&1234&0&USB");
    const std::wstring fax = InstanceId(L"USBPRINT\\VELLIXLX-2100_FAX", L"7&1234&1&USB");
    MakeDevice(printer, GUID_DEVCLASS_PRINTER);
    MakeDevice(fax, GUID_DEVCLASS_PRINTER);

    // The reinstall and removal walks: a set for one enumerator, IDs read for the local machine.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USBPRINT", nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    std::vector<std::wstring> ids = ReadIdsOfSet(set, nullptr);
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_TRUE(Contains(ids, printer));
    EXPECT_TRUE(Contains(ids, fax));

    // The removal walk's second read goes through the machine handle of the set's detail.
    set = SetupDiGetClassDevsExW(nullptr, L"USBPRINT", nullptr, DIGCF_ALLCLASSES, nullptr, nullptr, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    SP_DEVINFO_LIST_DETAIL_DATA_W detail = {};
    detail.cbSize = sizeof(detail);
    ASSERT_TRUE(SetupDiGetDeviceInfoListDetailW(set, &detail));
    ids = ReadIdsOfSet(set, detail.RemoteMachineHandle);
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_TRUE(Contains(ids, printer));
    EXPECT_TRUE(Contains(ids, fax));
}

TEST_F(DeviceStandins, ReadingAnIdReportsWhatItCannotDo)
{
    const std::wstring id = InstanceId(L"USBPRINT\\VELLIXLX-2100", L"7&5678&0&USB");
    MakeDevice(id, GUID_DEVCLASS_PRINTER);
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    ASSERT_TRUE(SetupDiOpenDeviceInfoW(set, id.c_str(), nullptr, 0, &device));
    // Length of the ID plus one for the terminator, so an ID of 40 characters needs 41.
    const ULONG fits = static_cast<ULONG>(id.size()) + 1;

    struct Case {
        const char* what;
        DEVINST devInst;
        ULONG length;
        ULONG flags;
        HMACHINE machine;
        CONFIGRET expected;
        std::wstring text;  // buffer content afterwards
    };
    const Case cases[] = {
        {"exact fit", device.DevInst, fits, 0, nullptr, CR_SUCCESS, id},
        {"no room for the terminator", device.DevInst, fits - 1, 0, nullptr, CR_BUFFER_SMALL, id.substr(0, fits - 2)},
        {"ten characters", device.DevInst, 10, 0, nullptr, CR_BUFFER_SMALL, id.substr(0, 9)},
        {"another machine", device.DevInst, MAX_DEVICE_ID_LEN, 0, reinterpret_cast<HMACHINE>(1),
         CR_INVALID_MACHINENAME, L"untouched"},
        {"flags", device.DevInst, MAX_DEVICE_ID_LEN, 1, nullptr, CR_INVALID_FLAG, L"untouched"},
        {"no such device", 0x7FFFFFF0u, MAX_DEVICE_ID_LEN, 0, nullptr, CR_NO_SUCH_DEVINST, L"untouched"},
    };
    for (const Case& c : cases) {
        wchar_t buffer[MAX_DEVICE_ID_LEN] = L"untouched";
        EXPECT_EQ(c.expected, CM_Get_Device_ID_ExW(c.devInst, buffer, c.length, c.flags, c.machine)) << c.what;
        EXPECT_EQ(c.text, std::wstring(buffer)) << c.what;
    }
    // A null buffer is refused as an invalid pointer.
    EXPECT_EQ(CR_INVALID_POINTER, CM_Get_Device_ID_ExW(device.DevInst, nullptr, MAX_DEVICE_ID_LEN, 0, nullptr));
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DeviceStandins, RootDeviceIsLocatedAndReenumerated)
{
    DEVINST root = 0;
    // A null device ID locates the root of the device tree, and reenumerating it must succeed.
    ASSERT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&root, nullptr, 0));
    EXPECT_EQ(CR_SUCCESS, CM_Reenumerate_DevNode(root, 0));

    wchar_t id[MAX_DEVICE_ID_LEN] = {};
    EXPECT_EQ(CR_SUCCESS, CM_Get_Device_ID_ExW(root, id, MAX_DEVICE_ID_LEN, 0, nullptr));
    EXPECT_STREQ(L"HTREE\\ROOT\\0", id);
    DEVINST byName = 0;
    // Locating by the root's own ID must return the same handle that the null lookup gave.
    EXPECT_EQ(CR_SUCCESS, CM_Locate_DevNodeW(&byName, id, 0));
    EXPECT_EQ(root, byName);

    DEVINST missing = 0;
    // An unknown instance ID, unknown flags and a null output pointer each give their own
    // CONFIGRET.
    EXPECT_EQ(CR_NO_SUCH_DEVNODE, CM_Locate_DevNodeW(&missing, const_cast<wchar_t*>(L"USBPRINT\\NOSUCHMODEL\\1"), 0));
    EXPECT_EQ(CR_INVALID_FLAG, CM_Locate_DevNodeW(&missing, nullptr, 0x100));
    EXPECT_EQ(CR_INVALID_POINTER, CM_Locate_DevNodeW(nullptr, nullptr, 0));
}

TEST_F(DeviceStandins, UninstallWalkRemovesMatchingDevicesAndTheCallerGoesOn)
{
    // Three devices should be uninstalled: first and second by the first prefix, and hid by its
    // own. other differs in the model number and must survive.
    const std::wstring first = InstanceId(L"USBPRINT\\VELLIXLX-2100", L"7&1111&0&USB");
    const std::wstring second = InstanceId(L"USBPRINT\\VELLIXLX-2100", L"7&2222&0&USB");
    const std::wstring hid = InstanceId(L"HID\\VID_1234&PID_5678", L"1&");
    const std::wstring other = InstanceId(L"USBPRINT\\VELLIXLX-2200", L"7&3333&0&USB");
    MakeDevice(first, GUID_DEVCLASS_PRINTER);
    MakeDevice(second, GUID_DEVCLASS_PRINTER);
    MakeDevice(hid, GUID_DEVCLASS_HIDCLASS);
    MakeDevice(other, GUID_DEVCLASS_PRINTER);
    UninstallDeviceFunction uninstallDevice = LoadUninstallDevice();
    ASSERT_NE(nullptr, uninstallDevice) << "no stand-in newdev.dll in this prefix (tools/install-standins.sh)";
    // The first prefix is lowercase while the IDs are uppercase, so selection depends on the
    // case-insensitive compare.
    const std::wstring prefixes[] = {L"usbprint\\vellixlx-2100", L"HID\\VID_1234&PID_5678"};

    // Every device of the machine; each one whose ID begins with a prefix is uninstalled.
    HDEVINFO set = SetupDiGetClassDevsW(&kUsbPrintInterface, nullptr, nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    std::vector<std::wstring> uninstalled;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    // The walk keeps enumerating by index after each uninstall and records every selected ID.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        wchar_t id[MAX_DEVICE_ID_LEN] = {};
        ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, nullptr));
        bool selected = false;
        for (const std::wstring& prefix : prefixes)
            selected = selected || StartsWithNoCase(id, prefix);
        if (!selected)
            continue;
        // Called with no window, no flags and no reboot pointer; a null reboot pointer must be
        // accepted.
        EXPECT_TRUE(uninstallDevice(nullptr, set, &device, 0, nullptr)) << Narrow(id) << " error " << GetLastError();
        uninstalled.emplace_back(id);
    }
    SetupDiDestroyDeviceInfoList(set);

    EXPECT_TRUE(Contains(uninstalled, first));
    EXPECT_TRUE(Contains(uninstalled, second));
    EXPECT_TRUE(Contains(uninstalled, hid));
    // Uninstalling must delete each selected device's Enum key and leave the unselected one in
    // place.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EnumKey(first)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EnumKey(second)));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EnumKey(hid)));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, EnumKey(other)));

    // Gone for SetupAPI too: a new walk of the enumerator no longer lists them.
    set = SetupDiGetClassDevsW(nullptr, L"USBPRINT", nullptr, DIGCF_ALLCLASSES);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    std::vector<std::wstring> remaining = ReadIdsOfSet(set, nullptr);
    SetupDiDestroyDeviceInfoList(set);
    EXPECT_FALSE(Contains(remaining, first));
    EXPECT_TRUE(Contains(remaining, other));
}

TEST_F(DeviceStandins, UninstallReportsAFailedRemoval)
{
    const std::wstring id = InstanceId(L"USBPRINT\\VELLIXLX-2100", L"7&4444&0&USB");
    MakeDevice(id, GUID_DEVCLASS_PRINTER);
    UninstallDeviceFunction uninstallDevice = LoadUninstallDevice();
    ASSERT_NE(nullptr, uninstallDevice) << "no stand-in newdev.dll in this prefix (tools/install-standins.sh)";
    // The set stays empty until SetupDiOpenDeviceInfoW adds the device by its instance ID.
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, set);
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    ASSERT_TRUE(SetupDiOpenDeviceInfoW(set, id.c_str(), nullptr, 0, &device));

    struct Case {
        const char* what;
        HDEVINFO set;
        PSP_DEVINFO_DATA device;
        DWORD flags;
        DWORD error;
    };
    // Each refused call must return false with its own error, reset needReboot from TRUE to FALSE,
    // and leave the device's Enum key in place.
    const Case refused[] = {
        {"flags", set, &device, 1, ERROR_INVALID_FLAGS},
        {"no set", INVALID_HANDLE_VALUE, &device, 0, ERROR_INVALID_HANDLE},
        {"no device", set, nullptr, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : refused) {
        BOOL needReboot = TRUE;
        // Cleared first, so the check sees the error set by this call and not an earlier one.
        SetLastError(0);
        EXPECT_FALSE(uninstallDevice(nullptr, c.set, c.device, c.flags, &needReboot)) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
        EXPECT_FALSE(needReboot) << c.what;
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, EnumKey(id))) << c.what;
    }

    BOOL needReboot = TRUE;
    // With valid arguments the device goes, no reboot is asked for and the Enum key is deleted.
    EXPECT_TRUE(uninstallDevice(nullptr, set, &device, 0, &needReboot));
    EXPECT_FALSE(needReboot);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, EnumKey(id)));

    // The device is gone: removing it again fails with SetupAPI's error.
    SetLastError(0);
    EXPECT_FALSE(uninstallDevice(nullptr, set, &device, 0, nullptr));
    // ERROR_NO_SUCH_DEVINST is cast to DWORD to match the type GetLastError returns.
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_SUCH_DEVINST), GetLastError());
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace
