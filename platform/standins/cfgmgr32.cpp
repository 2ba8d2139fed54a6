// The configuration manager of a Wine prefix: the three calls that Wine's setupapi leaves as
// stubs, answered from what setupapi does implement. Every other export goes on to setupapi
// unchanged (cfgmgr32.def).
#define _CFGMGR32_  // these are the definitions, not imports
#include <windows.h>

#include <cfgmgr32.h>

#include "base/bounded_text.h"

namespace {

// The root of the device tree. Wine numbers device nodes by their slot in a table, from 0
// upwards, so a value at the top of the range never names one of its devices.
constexpr DEVINST kRootDevNode = 0xFFFFFF00u;
constexpr wchar_t kRootDeviceId[] = L"HTREE\\ROOT\\0";

using LocateDevNodeFunction = CONFIGRET(WINAPI*)(PDEVINST, DEVINSTID_W, ULONG);

bool NamesRootDevice(const wchar_t* deviceId)
{
    return deviceId == nullptr || deviceId[0] == L'\0' || lstrcmpiW(deviceId, kRootDeviceId) == 0;
}

// Copies as much of the ID as fits, always terminated; CR_BUFFER_SMALL when it was cut.
CONFIGRET CopyRootDeviceId(wchar_t* buffer, ULONG length)
{
    const ULONG needed = static_cast<ULONG>(lstrlenW(kRootDeviceId)) + 1;
    CopyText(buffer, length, kRootDeviceId);
    return length < needed ? CR_BUFFER_SMALL : CR_SUCCESS;
}

// Setupapi's own answer for a device ID: kept so that a Wine that implements it is used.
CONFIGRET LocateThroughSetupApi(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags)
{
    CONFIGRET result = CR_NO_SUCH_DEVNODE;
    HMODULE setupApi = GetModuleHandleW(L"setupapi.dll");
    FARPROC address = setupApi ? GetProcAddress(setupApi, "CM_Locate_DevNodeW") : nullptr;
    if (address) {
        auto locate = reinterpret_cast<LocateDevNodeFunction>(reinterpret_cast<void*>(address));
        if (locate(devInst, deviceId, flags) == CR_SUCCESS)
            result = CR_SUCCESS;
    }
    return result;
}

}  // namespace

extern "C" {

CONFIGRET WINAPI CM_Get_Device_ID_ExW(DEVINST devInst, PWCHAR buffer, ULONG length, ULONG flags, HMACHINE machine)
{
    CONFIGRET result = CR_SUCCESS;
    if (buffer == nullptr) {
        result = CR_INVALID_POINTER;
    } else if (flags != 0) {
        result = CR_INVALID_FLAG;
    } else if (machine != nullptr) {
        // Wine connects to no other machine (CM_Connect_MachineW fails), so no valid handle exists.
        result = CR_INVALID_MACHINENAME;
    } else if (devInst == kRootDevNode) {
        result = CopyRootDeviceId(buffer, length);
    } else {
        ULONG idLength = 0;  // characters, terminator not counted
        result = CM_Get_Device_ID_Size(&idLength, devInst, 0);
        if (result == CR_SUCCESS) {
            // Setupapi cuts an ID that does not fit and still reports success.
            result = CM_Get_Device_IDW(devInst, buffer, length, 0);
            if (result == CR_SUCCESS && idLength >= length)
                result = CR_BUFFER_SMALL;
        }
    }
    return result;
}

CONFIGRET WINAPI CM_Locate_DevNodeW(PDEVINST devInst, DEVINSTID_W deviceId, ULONG flags)
{
    CONFIGRET result = CR_SUCCESS;
    if (devInst == nullptr) {
        result = CR_INVALID_POINTER;
    } else if ((flags & ~CM_LOCATE_DEVNODE_BITS) != 0) {
        result = CR_INVALID_FLAG;
    } else if (NamesRootDevice(deviceId)) {
        *devInst = kRootDevNode;
    } else {
        *devInst = 0;
        result = LocateThroughSetupApi(devInst, deviceId, flags);
    }
    return result;
}

// A prefix has no bus to scan again: the devices it lists are the ones in its registry.
CONFIGRET WINAPI CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags)
{
    return (flags & ~CM_REENUMERATE_BITS) != 0 ? CR_INVALID_FLAG : CR_SUCCESS;
}

}  // extern "C"
