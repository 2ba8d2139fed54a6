// Shared by the stand-in tests: the prefix that install-standins.sh prepared, and programs
// started and waited for as the uninstaller starts them.
#pragma once

#include <windows.h>

#include <string>

// True when the module is one of Wine's builtin libraries rather than a library of ours.
bool IsWineBuiltin(HMODULE module);

// Starts `application` with `commandLine` (the program name first, as the uninstaller passes
// it) and waits up to a minute for its end. Returns its exit code, or -1 when it could not be
// started or did not end in time.
long long RunAndWait(const std::wstring& application, const std::wstring& commandLine);
