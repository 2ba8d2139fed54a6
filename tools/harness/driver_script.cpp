/*
 * Prepares wizard-driver scripts and runs the driver on them. DriverScript loads a shared script
 * and fills in its names. Drive then fills in UNINSTALLER, writes the steps to a file of its own
 * beside the test, runs the driver and deletes the file. It splits the printed lines into times
 * and texts, which Find and All search.
 */
#include "driver_script.h"

#include "child_process.h"
#include "demo_suite.h"
#include "places.h"

#include <cwchar>

namespace {

void ReplaceAll(std::wstring& text, const std::wstring& name, const std::wstring& value)
{
    // The search resumes after the inserted value, so a value that contains the name ("X" replaced
    // by "XX") is not replaced again and the loop ends.
    for (size_t at = text.find(name); at != std::wstring::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
}

std::string ReadWholeFile(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[4096];
    DWORD read = 0;
    // Reads until ReadFile fails or returns zero bytes at the end of the file; an unreadable file
    // yields empty bytes.
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    CloseHandle(file);
    return bytes;
}

}  // namespace

const DriverLine* DriverRun::Find(const std::wstring& text) const
{
    for (const DriverLine& line : lines) {
        // The added space keeps "Next" from matching "Nextish" while still matching "Next 3".
        if (line.text == text || line.text.compare(0, text.size() + 1, text + L" ") == 0)
            return &line;
    }
    return nullptr;
}

std::vector<std::wstring> DriverRun::All(const std::wstring& prefix) const
{
    std::vector<std::wstring> found;
    for (const DriverLine& line : lines) {
        if (line.text.compare(0, prefix.size(), prefix) == 0)
            found.push_back(line.text);
    }
    return found;
}

std::wstring DriverScript(const wchar_t* fileName, const std::vector<std::pair<std::wstring, std::wstring>>& values)
{
    std::wstring script = WideFromUtf8(ReadWholeFile(ToolsFolder() + L"\\wizard-scripts\\" + fileName));
    // Values are applied in order, so a later one can also replace text that an earlier one put
    // in.
    for (const auto& value : values)
        ReplaceAll(script, value.first, value.second);
    return script;
}

DriverRun Drive(const std::wstring& steps, DWORD timeoutMs)
{
    DriverRun run;
    std::wstring text = steps;
    ReplaceAll(text, L"UNINSTALLER", QuotedPath(InstalledUninstaller()));
    std::wstring script = ExecutableFolder() + UniqueName(L"steps") + L".txt";
    if (!WriteTextFile(script, Narrow(text)))
        return run;
    run.exitCode = RunTool(QuotedPath(ToolsFolder() + L"\\wizard-driver.exe") + L" " + QuotedPath(script), &run.output,
                           timeoutMs);
    DeleteFileW(script.c_str());
    for (const std::wstring& line : TextLines(WideFromUtf8(run.output))) {
        wchar_t* end = nullptr;
        double ms = wcstod(line.c_str(), &end);
        // Lines that do not start with a number are skipped; "812.5  click Next" gives 812.5 and
        // "click Next".
        if (end == line.c_str())
            continue;
        while (*end == L' ')
            ++end;
        run.lines.push_back({ms, std::wstring(end)});
    }
    return run;
}
