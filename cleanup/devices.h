// The suite's Plug and Play devices: marked to be installed afresh, removed (DIF_REMOVE) or
// uninstalled through the system's device-uninstall entry point. Which devices belong to the
// suite comes from the setup description as device prefixes. Every operation builds and
// releases its own device set; none asks the user anything except UninstallUsbPrintDevices
// when the device-installation library is missing.
#pragma once

#include "base/outcome.h"

// A device belongs to a device prefix (a text of the setup description) when its instance ID
// begins with it, compared without regard to letter case over exactly the prefix's length.
// An empty or null prefix matches no device.
bool DeviceIdPrefixMatches(const wchar_t* prefix, const wchar_t* deviceId);

// Sets CONFIGFLAG_REINSTALL on every device of the enumerator (an enumerator name, or an
// enumerator with a device name such as USBPRINT\MODEL), keeping their other flags. False for
// an empty enumerator, when the device set cannot be built, or at the first device whose flags
// cannot be read or written (the devices after it keep theirs). `tally`, when given, counts each
// device marked, and names the enumerator with the error at the one that could not be.
bool MarkDevicesForReinstall(const wchar_t* enumerator, Outcome* tally = nullptr);

// Marks a model's USB printing devices for reinstall: "USBPRINT\Vellix<word>_series" and its fax
// twin with "_Fax" appended, where the word is what stands between the first and the second
// blank of the model name (empty without two blanks). Traces the model line and the device text.
// Counts the devices marked.
Outcome MarkModelDevicesForReinstall(const wchar_t* modelName);

// Removes the USB devices whose ID begins with one of the scanner prefixes of the setup
// description; every device's ID is traced. Its code: 2 when the device set cannot be built,
// else 0; it counts the devices removed and names the first whose removal failed.
Outcome RemoveScannerHidDevices();

// Removes the USB printing-class devices whose ID begins with a device-flag prefix: every one
// of them for an empty key, else the one whose element carries the key (a printer driver
// name) as an attribute value. Its code: 2 when the key names no prefix or the device set
// cannot be built, else 0; counted as RemoveScannerHidDevices counts.
Outcome RemoveFlaggedDevices(const wchar_t* key);

// Uninstalls, through DiUninstallDevice of newdev.dll (loaded from the system folder only,
// never from beside the program), every device of the machine for which MatchDeviceIdPrefix
// holds; stops at the first failure. Its code: 1 when the walk ran, 0 when the library, its
// entry point or the device set was not available (not removed, naming which). It counts the
// devices uninstalled and names the one that failed. Without the library a box says so, unless
// mayShowBox is false (a program without windows, where no one would answer it): then a trace
// line only.
Outcome UninstallUsbPrintDevices(bool mayShowBox = true);

// True when the ID begins with one of the USB printing-device prefixes of the setup
// description (the first 30 listed, each cut to 129 characters).
bool MatchDeviceIdPrefix(const wchar_t* deviceId);
