// Devices made in the prefix as a driver installation registers them, and removed again.
#pragma once

#include <windows.h>

#include <string>

// The device's key below HKEY_LOCAL_MACHINE.
std::wstring EnumKey(const std::wstring& id);

// Registers the device (its keys under Enum\<id>, with its class); with configFlags >= 0 its
// configuration flags are set too. Returns "" when done, else what failed, with the error.
std::string RegisterTestDevice(const std::wstring& id, const GUID& deviceClass, long long configFlags = -1);

// Removes the device and, when nothing else is left below it, its device key.
void RemoveTestDevice(const std::wstring& id);

// True when the device's key exists.
bool DeviceExists(const std::wstring& id);

// The device's stored ConfigFlags value, or -1 when there is none (or no device).
long long ConfigFlags(const std::wstring& id);

// True when this prefix loads a newdev.dll of ours: Wine's own DiUninstallDevice ends the
// process that calls it.
bool NewdevIsStandin();
