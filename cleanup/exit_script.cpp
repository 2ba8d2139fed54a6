#include "exit_script.h"

#include "base/bounded_text.h"
#include "base/trace.h"

#include <ntsecapi.h>
#include <sddl.h>
#include <shlwapi.h>

#include <cwchar>
#include <vector>

namespace {

constexpr size_t kPathCapacity = MAX_PATH;
// Three quoted paths and the switches.
constexpr size_t kParametersCapacity = 3 * kPathCapacity + 64;
// cmd's quoted full path, a blank and the parameters.
constexpr size_t kCommandLineCapacity = kPathCapacity + 3 + kParametersCapacity;

}  // namespace

// The uninstaller's path is the script's first argument, the system folder its second; the
// script's folder is its own path's folder, with the marker in it. Everything the script starts
// is named by its full path in the system folder, and PATH holds the system folder alone, with
// the system folder as the working folder: cmd looks for a command in its working folder before
// PATH, so nothing a user can write (the Windows temporary folder, the user's own) is ever
// searched. Without the system folder the script starts nothing: it only deletes itself.
// The marker cannot be deleted while the uninstaller's process holds it: that wait has no limit,
// since the restart question may stay on screen for any time. Deleting the uninstaller can still
// fail afterwards (a scanner or another program holding the file): that is given up after about
// ten minutes (600 tries a second apart), so that no hidden script polls for ever. "x\.." names
// x's folder; rd removes a folder only when it is empty.
// The last line deletes the script and starts, without waiting, a cmd of its own that removes
// the script's folder, trying for about half a minute. The line is read whole (and its variables
// expanded) before it runs, so deleting the script does not cut it short; the folder cannot be
// removed from that line, since a cmd that keeps its script open while it runs (Wine's does)
// leaves the deleted script in the folder until it ends. The second cmd's command reaches it
// without inner quotes (start may rebuild it), so the script's folder and the system folder hold
// no blank and none of cmd's separators.
const wchar_t kExitScriptText[] =
    L"@echo off\r\n"
    L"rem Removes the uninstaller of the printer suite once it has ended, the folders that this\r\n"
    L"rem leaves empty up to the system directory, and then this script and its folder.\r\n"
    L"rem The uninstaller's path is the first argument, the system folder the second: no path is\r\n"
    L"rem written here, whatever the code page. Only programs of the system folder are started.\r\n"
    L"setlocal DisableDelayedExpansion\r\n"
    L"set \"uninstaller=%~1\"\r\n"
    L"set \"system=%~2\"\r\n"
    L"set \"folder=%~dp0\"\r\n"
    L"set \"folder=%folder:~0,-1%\"\r\n"
    L"set \"marker=%folder%\\UninstallerRunning.lock\"\r\n"
    L"if not defined system goto unsafe\r\n"
    L"set \"PATH=%system%\"\r\n"
    L"set \"PATHEXT=.COM;.EXE\"\r\n"
    L"cd /d \"%system%\"\r\n"
    L"if not defined uninstaller goto done\r\n"
    L"goto running\r\n"
    L":unsafe\r\n"
    L"del /f /q \"%~f0\" >nul 2>&1 & exit /b 1\r\n"
    L":running\r\n"
    L"del /f /q \"%marker%\" >nul 2>&1\r\n"
    L"if not exist \"%marker%\" goto ended\r\n"
    L"\"%system%\\ping.exe\" -n 2 127.0.0.1 >nul\r\n"
    L"goto running\r\n"
    L":ended\r\n"
    L"set /a tries=0\r\n"
    L":wait\r\n"
    L"del /f /q \"%uninstaller%\" >nul 2>&1\r\n"
    L"if not exist \"%uninstaller%\" goto removed\r\n"
    L"set /a tries+=1\r\n"
    L"if %tries% geq 600 goto done\r\n"
    L"\"%system%\\ping.exe\" -n 2 127.0.0.1 >nul\r\n"
    L"goto wait\r\n"
    L":removed\r\n"
    L"rd \"%uninstaller%\\..\" >nul 2>&1\r\n"
    L"rd \"%uninstaller%\\..\\..\" >nul 2>&1\r\n"
    L"rd \"%uninstaller%\\..\\..\\..\" >nul 2>&1\r\n"
    L":done\r\n"
    L"del /f /q \"%~f0\" >nul 2>&1 & start \"\" /b %system%\\cmd.exe /d /c \"for /l %%i in (1,1,30) do (rd %folder% "
    L"2>nul & if exist %folder% %system%\\ping.exe -n 2 127.0.0.1 >nul)\"\r\n";

namespace {

// cmd, from the system folder: no AutoRun commands (/d), no delayed expansion (/v:off), and the
// outer quotes of the command taken away as they are (/s), whatever the quotes inside.
constexpr wchar_t kCommandProcessor[] = L"\\cmd.exe";
constexpr wchar_t kCommandFormat[] = L"/d /v:off /s /c \"\"%ls\" \"%ls\" \"%ls\"\"";

constexpr wchar_t kRefusedInAnyPath[] = L"\"%*?<>|";
constexpr wchar_t kRefusedInScriptPath[] = L"&<>()@^|! ,;=";

// The folder's owner and access list: Administrators, full control; SYSTEM, full control;
// inherited by what is made inside; nothing inherited from the temporary folder (P).
constexpr wchar_t kFolderSecurity[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
constexpr wchar_t kWindowsTempFolder[] = L"\\Temp";
constexpr int kFolderNameTries = 4;
constexpr size_t kRandomBytes = 16;

constexpr wchar_t kTraceScriptPathRefused[] = L"Exit script not written, a path cannot go into it safely:";
constexpr wchar_t kTraceScriptNotAscii[] = L"Exit script not written, its text is not plain ASCII";
constexpr wchar_t kTraceScriptNotWritten[] = L"Exit script could not be written:";
constexpr wchar_t kTraceNoSafeFolder[] =
    L"Exit script not written, no folder that only administrators can write could be made";
constexpr wchar_t kTraceMarkerNotMade[] = L"Exit script not started, the uninstaller's marker could not be made:";
constexpr wchar_t kTraceScriptNotStarted[] = L"Exit script could not be started:";

// A full drive path ("X:\...") without any character that could leave its quotes or expand.
bool IsQuotablePath(const wchar_t* path, const wchar_t* alsoRefused)
{
    if (!path || wcslen(path) < 4 || path[1] != L':' || path[2] != L'\\')
        return false;
    for (const wchar_t* at = path; *at; ++at) {
        if (*at < 0x20 || wcschr(kRefusedInAnyPath, *at) || (alsoRefused && wcschr(alsoRefused, *at)))
            return false;
    }
    return true;
}

void CloseIfOpen(HANDLE& handle)
{
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr)
        CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

// A name no one can have guessed: the prefix and 128 random bits.
bool AppendRandomName(wchar_t* path, size_t capacity)
{
    unsigned char bytes[kRandomBytes] = {};
    if (!RtlGenRandom(bytes, sizeof(bytes)))
        return false;
    wchar_t name[64] = {};
    if (!CopyText(name, kExitScriptFolderPrefix))
        return false;
    for (unsigned char byte : bytes) {
        wchar_t digits[3] = {};
        _snwprintf(digits, 3, L"%02X", static_cast<unsigned>(byte));
        if (!AppendText(name, digits))
            return false;
    }
    return AppendText(path, capacity, L"\\") && AppendText(path, capacity, name);
}

void RemoveScriptFolder(ExitScriptHolds& holds, const wchar_t* markerPath, const wchar_t* scriptPath)
{
    CloseIfOpen(holds.marker);
    CloseIfOpen(holds.script);
    if (markerPath && markerPath[0])
        DeleteFileW(markerPath);
    if (scriptPath && scriptPath[0])
        DeleteFileW(scriptPath);
    if (holds.folder[0])
        RemoveDirectoryW(holds.folder);
    holds.folder[0] = L'\0';
}

}  // namespace

bool MakeExitScriptFolder(wchar_t* folder, size_t capacity)
{
    if (!folder || capacity == 0)
        return false;
    folder[0] = L'\0';
    wchar_t temporary[kPathCapacity] = {};
    UINT length = GetWindowsDirectoryW(temporary, kPathCapacity);
    if (length == 0 || length >= kPathCapacity || !AppendText(temporary, kWindowsTempFolder))
        return false;
    DWORD attributes = GetFileAttributesW(temporary);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSecurity, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES security = {sizeof(security), descriptor, FALSE};
    bool made = false;
    // A folder of that name that exists already is someone else's: never used, another name
    // is drawn. A folder that is made has the descriptor above or none at all (the call fails,
    // for example when the owner cannot be set), so it is not read back: Wine keeps no file
    // descriptor and reports the Unix owner and mode instead, which no sound reading accepts.
    for (int attempt = 0; attempt < kFolderNameTries && !made; ++attempt) {
        wchar_t candidate[kPathCapacity] = {};
        if (!CopyText(candidate, temporary) || !AppendRandomName(candidate, kPathCapacity))
            break;
        if (!CreateDirectoryW(candidate, &security)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            break;
        }
        made = CopyText(folder, capacity, candidate);
        if (!made)
            RemoveDirectoryW(candidate);
    }
    LocalFree(descriptor);
    return made;
}

bool ComposeExitScriptCommand(const wchar_t* uninstallerPath, const wchar_t* scriptPath, const wchar_t* systemFolder,
                              wchar_t* parameters, size_t capacity)
{
    if (!parameters || capacity == 0)
        return false;
    parameters[0] = L'\0';
    // The script's path and the system folder also reach the second cmd unquoted.
    const wchar_t* paths[] = {uninstallerPath, scriptPath, systemFolder};
    for (const wchar_t* path : paths) {
        if (!IsQuotablePath(path, path == uninstallerPath ? nullptr : kRefusedInScriptPath)) {
            Trace(kTraceScriptPathRefused);
            Trace(path ? path : L"");
            return false;
        }
    }
    // The script's folder: never a drive's root, which no script of ours lies in.
    wchar_t scriptFolder[kPathCapacity] = {};
    if (!CopyText(scriptFolder, scriptPath) || !DropLastComponent(scriptFolder) ||
        !IsQuotablePath(scriptFolder, nullptr)) {
        Trace(kTraceScriptPathRefused);
        Trace(scriptPath);
        return false;
    }
    int written = _snwprintf(parameters, capacity, kCommandFormat, scriptPath, uninstallerPath, systemFolder);
    if (written < 0 || static_cast<size_t>(written) >= capacity) {
        parameters[0] = L'\0';
        return false;
    }
    return true;
}

bool WriteExitScript(const wchar_t* scriptPath, const wchar_t* text, HANDLE* held)
{
    if (!scriptPath || !text || !held)
        return false;
    *held = INVALID_HANDLE_VALUE;
    // ASCII reads the same in every code page that cmd may read the script in.
    const size_t length = wcslen(text);
    std::vector<char> bytes(length);
    for (size_t at = 0; at < length; ++at) {
        if (text[at] > 0x7F) {
            Trace(kTraceScriptNotAscii);
            return false;
        }
        bytes[at] = static_cast<char>(text[at]);
    }
    const DWORD size = static_cast<DWORD>(length);

    // A new file only: a file of that name already there is not ours.
    HANDLE file = CreateFileW(scriptPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Trace(kTraceScriptNotWritten);
        Trace(scriptPath);
        return false;
    }
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), size, &written, nullptr) && written == size;
    CloseHandle(file);
    // Read-only now, so that cmd can read it, and no one can write or delete it meanwhile.
    if (whole)
        *held = CreateFileW(scriptPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (*held == INVALID_HANDLE_VALUE) {
        Trace(kTraceScriptNotWritten);
        Trace(scriptPath);
        DeleteFileW(scriptPath);
        return false;
    }
    return true;
}

bool StartExitScript(const wchar_t* scriptPath, const wchar_t* parameters)
{
    if (!scriptPath || !parameters || !PathFileExistsW(scriptPath))
        return false;
    // cmd by its full path, never through the shell's association (which the user's own part
    // of the registry can change), and in the system folder: a working folder no user can
    // write, where cmd looks first for what the script runs. That folder holds neither the
    // uninstaller's folders nor the script's, which the script removes.
    wchar_t systemFolder[kPathCapacity] = {};
    UINT length = GetSystemDirectoryW(systemFolder, kPathCapacity);
    if (length == 0 || length >= kPathCapacity)
        return false;
    wchar_t commandProcessor[kPathCapacity] = {};
    if (!CopyText(commandProcessor, systemFolder) || !AppendText(commandProcessor, kCommandProcessor))
        return false;
    wchar_t commandLine[kCommandLineCapacity] = {};
    if (!CopyText(commandLine, L"\"") || !AppendText(commandLine, commandProcessor) ||
        !AppendText(commandLine, L"\" ") || !AppendText(commandLine, parameters))
        return false;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // No handle of this program is passed on: an engine reading its output is not kept waiting
    // by the script. No window: cmd gets a console of its own that is never shown.
    if (!CreateProcessW(commandProcessor, commandLine, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, systemFolder,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool WriteAndStartExitScript(ExitScriptHolds& holds)
{
    wchar_t uninstallerPath[kPathCapacity] = {};
    DWORD length = GetModuleFileNameW(nullptr, uninstallerPath, kPathCapacity);
    if (length == 0 || length >= kPathCapacity)
        return false;

    if (!MakeExitScriptFolder(holds.folder, kPathCapacity)) {
        Trace(kTraceNoSafeFolder);
        return false;
    }
    wchar_t systemFolder[kPathCapacity] = {};
    UINT systemLength = GetSystemDirectoryW(systemFolder, kPathCapacity);
    if (systemLength == 0 || systemLength >= kPathCapacity)
        systemFolder[0] = L'\0';  // refused below with the other paths
    wchar_t markerPath[kPathCapacity] = {};
    wchar_t scriptPath[kPathCapacity] = {};
    wchar_t parameters[kParametersCapacity] = {};
    bool ready = CopyText(markerPath, holds.folder) && AppendText(markerPath, L"\\") &&
                 AppendText(markerPath, kExitScriptMarkerName) && CopyText(scriptPath, holds.folder) &&
                 AppendText(scriptPath, L"\\") && AppendText(scriptPath, kExitScriptFileName) &&
                 ComposeExitScriptCommand(uninstallerPath, scriptPath, systemFolder, parameters, kParametersCapacity);
    if (ready) {
        // Held, never closed by this program: the system closes it when the process ends, and
        // only then can the script delete it.
        holds.marker = CreateFileW(markerPath, GENERIC_READ, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (holds.marker == INVALID_HANDLE_VALUE) {
            Trace(kTraceMarkerNotMade);
            Trace(markerPath);
            ready = false;
        }
    }
    ready = ready && WriteExitScript(scriptPath, kExitScriptText, &holds.script);
    if (ready && !StartExitScript(scriptPath, parameters)) {
        Trace(kTraceScriptNotStarted);
        Trace(scriptPath);
        ready = false;
    }
    if (!ready)
        RemoveScriptFolder(holds, markerPath, scriptPath);
    return ready;
}
