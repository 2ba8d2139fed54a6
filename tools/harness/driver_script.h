// Runs of the wizard driver (tools/wizard-driver) on a script of steps, and the scripts that
// the tests, the demo and the benchmark share (tools/wizard-driver/scripts, copied into
// build/out/tools/wizard-scripts).
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// One line the driver printed: its time (ms since the wizard started) and its text.
struct DriverLine {
    double ms;
    std::wstring text;
};

struct DriverRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::vector<DriverLine> lines;
    std::string output;  // everything, for the test's messages

    // The first line that equals text or starts with text and a space; null when none.
    const DriverLine* Find(const std::wstring& text) const;
    // All lines that start with that prefix, in order.
    std::vector<std::wstring> All(const std::wstring& prefix) const;
};

// A shared script by its file name ("run-to-the-end.txt"), each NAME of `values` replaced by
// its value (UNINSTALLER is left for Drive); empty when it cannot be read.
std::wstring DriverScript(const wchar_t* fileName,
                          const std::vector<std::pair<std::wstring, std::wstring>>& values = {});

// Runs the driver on these steps ("\n"-separated); the wizard is started by the caller's
// first step, for which UNINSTALLER stands for the installed Uninstall.exe's quoted path.
DriverRun Drive(const std::wstring& steps, DWORD timeoutMs = 400000);
