// The device-installation library of a Wine prefix. Wine's DiUninstallDevice is a stub whose
// call ends the calling process; this one removes the device through its device information
// set, as Windows does. The other entry points install drivers, which no program in a prefix
// asks of this library (wineboot keeps Wine's own, see tools/install-standins.sh): they fail.
#include <windows.h>

#include <newdev.h>
#include <setupapi.h>

extern "C" {

BOOL WINAPI DiUninstallDevice(HWND parent, HDEVINFO deviceSet, PSP_DEVINFO_DATA device, DWORD flags, PBOOL needReboot)
{
    BOOL removed = FALSE;
    if (needReboot)
        *needReboot = FALSE;
    if (flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
    } else if (deviceSet == nullptr || deviceSet == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
    } else if (device == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (SetupDiCallClassInstaller(DIF_REMOVE, deviceSet, device)) {
        removed = TRUE;
        SP_DEVINSTALL_PARAMS_W params = {};
        params.cbSize = sizeof(params);
        if (needReboot && SetupDiGetDeviceInstallParamsW(deviceSet, device, &params))
            *needReboot = (params.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)) != 0;
    }
    // A failed removal keeps the error that setupapi set.
    return removed;
}

// Every other export (newdev.def) leads here. On x64 the caller owns the argument space, so a
// function that reads none of its arguments serves whatever signature the caller expects.
BOOL WINAPI FailNotImplemented()
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

}  // extern "C"
