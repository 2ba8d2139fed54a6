/*
 * Helpers for the end-to-end tests, built on RunTool, which starts a shipped program with its
 * console output captured through a pipe and a time limit. Installing, removing and taking an
 * inventory of the demo suite each run a tool from the tools folder. Drive writes a step script
 * for the wizard driver and parses its stamped output into DriverLine entries, which Find, All and
 * QuotedAfter then search. The suite paths derive from g_descriptionName and g_joinedPieces, so
 * UseDemoDescription must be called before the path helpers if the defaults are not wanted.
 */
#include "wizard_run.h"

#include "installed_suite.h"
#include "platform_state.h"

#include <winspool.h>

#include <cstdlib>
#include <cwchar>

namespace {

std::wstring Wide(const std::string& utf8)
{
    // MultiByteToWideChar fails on a zero length, so empty input returns here; the first call
    // below measures the size, the second fills the string.
    if (utf8.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0], size);
    return text;
}

std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    // A trailing newline adds no empty last line, since the loop ends once start reaches the size;
    // blank lines in the middle are kept. For example, "a\r\nb\n" gives {"a", "b"}.
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Defaults used until UseDemoDescription replaces them; every path helper below reads these two.
std::wstring g_descriptionName = L"SetupInfo.xml";
std::wstring g_joinedPieces = L"\\Vellix\\PrintScanSuite";

}  // namespace

void UseDemoDescription(const std::wstring& fileName, const std::wstring& joinedPieces)
{
    g_descriptionName = fileName;
    g_joinedPieces = joinedPieces;
}

std::string Utf8(const std::wstring& text) { return Narrow(text); }

const DriverLine* DriverRun::Find(const std::wstring& text) const
{
    for (const DriverLine& line : lines) {
        // A line matches if it equals text or continues it after a space, so "box" finds `box
        // "Suite" text "..."` but not `box-style ...`.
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

std::vector<std::wstring> Inventory::Present(const wchar_t* role) const
{
    std::vector<std::wstring> found;
    std::wstring start = std::wstring(role) + L", ";
    for (const std::wstring& line : lines) {
        // Only lines of the form "role, ..., present" are kept; the size check keeps the suffix
        // comparison inside the line.
        if (line.compare(0, start.size(), start) == 0 && line.size() > 9 &&
            line.compare(line.size() - 9, 9, L", present") == 0)
            found.push_back(line);
    }
    return found;
}

DWORD RunTool(const std::wstring& commandLine, std::string* output, DWORD timeoutMs)
{
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // 0xFFFFFFFF is the failure result both here and when the program cannot be started.
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return 0xFFFFFFFF;
    // The read end stays out of the child, so the child holds only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION info = {};
    std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
    command.push_back(L'\0');
    // Wine now and then refuses a start while another program of the prefix is starting or
    // ending (error 1359); such a start is asked again after a pause, a few times.
    BOOL started = FALSE;
    DWORD startError = 0;
    // Only error 1359 (ERROR_INTERNAL_ERROR) is retried: up to five attempts, 300 ms apart; any
    // other error stops at once.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            Sleep(300);
        started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &info);
        startError = started ? 0 : GetLastError();
        if (!started && startError != ERROR_INTERNAL_ERROR)
            break;
    }
    // Closed on both paths; after a start, the child's copy of the write end is the only one left.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        if (output)
            output->append("(the program could not be started: error " + std::to_string(startError) + ")\n");
        return 0xFFFFFFFF;
    }
    // The pipe is read on this thread until the program's end closes it; the time limit ends
    // a program that hangs, which closes the pipe.
    DWORD begun = GetTickCount();
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr))
            break;
        if (available > 0) {
            char buffer[4096];
            DWORD read = 0;
            if (!ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) || read == 0)
                break;
            output->append(buffer, read);
            continue;
        }
        // With nothing to read, the program is polled every 20 ms; once it has ended, whatever is
        // still in the pipe is read before leaving.
        if (WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0) {
            // The last bytes, then done.
            while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
                char buffer[4096];
                DWORD read = 0;
                if (!ReadFile(readEnd, buffer, sizeof(buffer), &read, nullptr) || read == 0)
                    break;
                output->append(buffer, read);
            }
            break;
        }
        // Past the limit the program is ended with code 0xDEAD, and the loop goes on until its end
        // is seen and its last bytes are read.
        if (GetTickCount() - begun > timeoutMs) {
            TerminateProcess(info.hProcess, 0xDEAD);
            output->append("\n(ended by the test: time is up)\n");
        }
    }
    // The wait is bounded at 10 s; if no exit code can be read, 0xFFFFFFFF is returned.
    WaitForSingleObject(info.hProcess, 10000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    CloseHandle(readEnd);
    return code;
}

std::wstring ToolsFolder() { return ShipFolder() + L"\\tools"; }

std::wstring DemoDescription() { return ExecutableFolder() + L"demo\\" + g_descriptionName; }

std::wstring SuiteSystemFolder() { return SystemFolder() + g_joinedPieces; }

std::wstring InstalledUninstaller() { return SuiteSystemFolder() + L"\\Setup\\Uninstall.exe"; }

std::wstring InstalledDescription() { return SuiteSystemFolder() + L"\\Setup\\SetupInfo.xml"; }

bool InstallDemoSuite(bool scanPush, std::string* output)
{
    // Removing first makes each install start from a machine without the suite; success is exit
    // code 0 alone.
    RemoveDemoSuite();
    std::wstring command = Quoted(ToolsFolder() + L"\\suite-install.exe") + L" " + Quoted(DemoDescription()) +
                           L" --start-programs" + (scanPush ? L" --start-scan-push" : L"");
    return RunTool(command, output) == 0;
}

void RemoveDemoSuite()
{
    std::string ignored;
    RunTool(Quoted(ToolsFolder() + L"\\suite-install.exe") + L" " + Quoted(DemoDescription()) + L" --remove", &ignored);
}

Inventory TakeInventory()
{
    Inventory inventory;
    std::string output;
    RunTool(Quoted(ToolsFolder() + L"\\suite-inventory.exe") + L" " + Quoted(DemoDescription()), &output);
    inventory.lines = SplitLines(Wide(output));
    // The summary line must yield all four counts to be used; if several do, the last one wins.
    for (const std::wstring& line : inventory.lines) {
        int a = 0, b = 0, c = 0, d = 0;
        if (swscanf(line.c_str(), L"summary: suite items %d present, %d absent; neighbours %d present, %d absent", &a,
                    &b, &c, &d) == 4) {
            inventory.suitePresent = a;
            inventory.suiteAbsent = b;
            inventory.neighboursPresent = c;
            inventory.neighboursAbsent = d;
        }
    }
    return inventory;
}

DriverRun Drive(const std::wstring& steps, DWORD timeoutMs)
{
    DriverRun run;
    std::wstring text = steps;
    const std::wstring marker = L"UNINSTALLER";
    // Every UNINSTALLER marker becomes the quoted installed uninstaller path, so one step list
    // serves whatever suite path is in use.
    for (size_t at = text.find(marker); at != std::wstring::npos; at = text.find(marker))
        text.replace(at, marker.size(), Quoted(InstalledUninstaller()));
    std::wstring script = ExecutableFolder() + UniqueName(L"steps") + L".txt";
    // If the script cannot be written, the run is returned with no output and no lines.
    if (!WriteTextFile(script, Utf8(text)))
        return run;
    run.exitCode = RunTool(Quoted(ToolsFolder() + L"\\wizard-driver.exe") + L" " + Quoted(script), &run.output, timeoutMs);
    DeleteFileW(script.c_str());
    for (const std::wstring& line : SplitLines(Wide(run.output))) {
        wchar_t* end = nullptr;
        // Each driver line begins with a millisecond stamp: "812.5 page confirm" gives ms 812.5
        // and text "page confirm". Lines with no leading number are skipped.
        double ms = wcstod(line.c_str(), &end);
        if (end == line.c_str())
            continue;
        while (*end == L' ')
            ++end;
        run.lines.push_back({ms, std::wstring(end)});
    }
    return run;
}

std::wstring QuotedAfter(const std::wstring& text, const std::wstring& after)
{
    size_t at = text.find(after);
    if (at == std::wstring::npos)
        return std::wstring();
    // The value is the first quoted text after `after`; a backslash takes the next character as it
    // is, and \n becomes a line break. For example, `box "A" text "x\"y"` with " text " gives x"y.
    // An unclosed quote returns what was read.
    at = text.find(L'"', at + after.size());
    if (at == std::wstring::npos)
        return std::wstring();
    std::wstring value;
    for (size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == L'"')
            return value;
        if (text[i] == L'\\' && i + 1 < text.size()) {
            ++i;
            value += text[i] == L'n' ? L'\n' : text[i];
        } else {
            value += text[i];
        }
    }
    return value;
}

std::wstring EnglishString(UINT id)
{
    std::wstring path = ShipFolder() + L"\\UninstallEnglish.dll";
    // Loaded as a data file and image resource only, so the library's code does not run; if it
    // cannot be loaded, the result is empty and any comparison against it fails.
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!library)
        return std::wstring();
    wchar_t text[2048] = {};
    LoadStringW(library, id, text, 2048);
    FreeLibrary(library);
    // The string table writes line breaks as \n; the program shows them as line breaks.
    std::wstring shown = text;
    // Searching from at + 1 after each replacement moves past the inserted line break.
    for (size_t at = shown.find(L"\\n"); at != std::wstring::npos; at = shown.find(L"\\n", at + 1))
        shown.replace(at, 2, L"\n");
    return shown;
}

bool ServiceRunning(const wchar_t* name)
{
    return ServiceState(name) == SERVICE_RUNNING;
}

std::vector<std::wstring> LocalPrinters()
{
    std::vector<std::wstring> names;
    DWORD needed = 0;
    DWORD count = 0;
    // The first call only measures the buffer; the 16 extra bytes are slack, and a failed second
    // call gives an empty list.
    EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 16);
    if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), needed, &needed, &count))
        return names;
    auto* printers = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        names.push_back(printers[i].pPrinterName);
    return names;
}

void EnsureRunning(const wchar_t* name)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE service = manager ? OpenServiceW(manager, name, SERVICE_START | SERVICE_QUERY_STATUS) : nullptr;
    if (service) {
        // Start errors are ignored (a service already running refuses to start); the loop below
        // waits up to about ten seconds for the running state.
        StartServiceW(service, 0, nullptr);
        CloseServiceHandle(service);
    }
    if (manager)
        CloseServiceHandle(manager);
    for (int i = 0; i < 100 && !ServiceRunning(name); ++i)
        Sleep(100);
}

bool WaitUntilGone(const std::wstring& path, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    // Any failure to read the attributes counts as gone. The unsigned tick difference stays
    // correct when the counter wraps.
    while (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        Sleep(100);
    }
    return true;
}
