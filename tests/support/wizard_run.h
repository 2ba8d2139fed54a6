// End-to-end runs of the real wizard: the demo suite laid down in the prefix by the suite's
// tools (build/out/tools), the wizard driven through its windows by wizard-driver.exe, and
// what is left looked up by suite-inventory.exe (the harness: demo_suite.h, driver_script.h,
// child_process.h); and what the tests read around such a run.
#pragma once

#include <windows.h>

#include "child_process.h"
#include "demo_suite.h"
#include "driver_script.h"
#include "platform_state.h"  // ServiceState

#include <string>
#include <vector>

// The text between the first pair of double quotes after `after` in text, unescaped.
std::wstring QuotedAfter(const std::wstring& text, const std::wstring& after);
// A string of the English language library.
std::wstring EnglishString(UINT id);
// A service of this prefix (its state: ServiceState of platform_state.h): whether it runs, and one
// started when it is not running (waited for up to 10 s; an earlier failure may have left it so).
bool ServiceRunning(const wchar_t* name);
void EnsureRunning(const wchar_t* name);
// The names of the local printer queues, in the spooler's order.
std::vector<std::wstring> LocalPrinters();
// Waits until nothing is at `path` (a file or a folder); false when the time is up.
bool WaitUntilGone(const std::wstring& path, DWORD timeoutMs);
std::string Utf8(const std::wstring& text);
