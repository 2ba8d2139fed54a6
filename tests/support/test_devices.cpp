/*
 * Registers and removes device instances with SetupAPI and inspects them through their keys under
 * Enum. RegisterTestDevice and RemoveTestDevice each use a new device information set and destroy
 * it before returning. NewdevIsStandin checks the newdev.dll this process loads for Wine's builtin
 * signature.
 */
#include "test_devices.h"

#include "platform_state.h"

#include <setupapi.h>

#include <cstring>

std::wstring EnumKey(const std::wstring& id)
{
    return L"SYSTEM\\CurrentControlSet\\Enum\\" + id;
}

std::string RegisterTestDevice(const std::wstring& id, const GUID& deviceClass, long long configFlags)
{
    std::string failure;
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE)
        return "no device set, error " + std::to_string(GetLastError());
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof(device);
    // Steps run in order, and each one runs only if the step before it succeeded; the set is
    // destroyed on every path. A negative configFlags, the default -1, skips the flags step.
    if (!SetupDiCreateDeviceInfoW(set, id.c_str(), &deviceClass, nullptr, nullptr, 0, &device)) {
        failure = "not created, error " + std::to_string(GetLastError());
    } else if (!SetupDiRegisterDeviceInfo(set, &device, 0, nullptr, nullptr, nullptr)) {
        failure = "not registered, error " + std::to_string(GetLastError());
    } else if (configFlags >= 0) {
        DWORD flags = static_cast<DWORD>(configFlags);
        if (!SetupDiSetDeviceRegistryPropertyW(set, &device, SPDRP_CONFIGFLAGS, reinterpret_cast<const BYTE*>(&flags),
                                               sizeof(flags)))
            failure = "flags not set, error " + std::to_string(GetLastError());
    }
    SetupDiDestroyDeviceInfoList(set);
    // On success the empty string comes back; a failure is prefixed with the narrowed id.
    return failure.empty() ? failure : Narrow(id) + " " + failure;
}

void RemoveTestDevice(const std::wstring& id)
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        // DIF_REMOVE runs only for a device that opens. The registry keys below are deleted
        // regardless, so keys left by a failed removal go too.
        if (SetupDiOpenDeviceInfoW(set, id.c_str(), nullptr, 0, &device))
            SetupDiCallClassInstaller(DIF_REMOVE, set, &device);
        SetupDiDestroyDeviceInfoList(set);
    }
    DeleteKeyTree(HKEY_LOCAL_MACHINE, EnumKey(id));
    // Drops the last part of the id, so "A\B\0000" leads to Enum\A\B. RegDeleteKeyW deletes only a
    // key without subkeys, so a key still holding other devices stays.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, EnumKey(id.substr(0, id.rfind(L'\\'))).c_str());  // fails while in use
}

bool DeviceExists(const std::wstring& id)
{
    return KeyExists(HKEY_LOCAL_MACHINE, EnumKey(id));
}

long long ConfigFlags(const std::wstring& id)
{
    DWORD value = 0;
    DWORD size = sizeof(value);
    // RRF_RT_REG_DWORD accepts only a DWORD, so a value of another type also gives -1.
    LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, EnumKey(id).c_str(), L"ConfigFlags", RRF_RT_REG_DWORD, nullptr,
                                  &value, &size);
    return status == ERROR_SUCCESS ? static_cast<long long>(value) : -1;
}

bool NewdevIsStandin()
{
    static const char kBuiltinSignature[] = "Wine builtin DLL";
    HMODULE module = LoadLibraryW(L"newdev.dll");
    // True only when the DLL loads and the bytes right after its DOS header do not begin with the
    // signature; a DLL that fails to load gives false.
    bool standin = module != nullptr &&
                   std::memcmp(reinterpret_cast<const char*>(module) + sizeof(IMAGE_DOS_HEADER), kBuiltinSignature,
                               sizeof(kBuiltinSignature) - 1) != 0;
    if (module)
        FreeLibrary(module);
    return standin;
}
