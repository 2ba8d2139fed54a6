#include "exit_script.h"

#include "base/bounded_text.h"
#include "base/trace.h"
#include "platform/mfc/mfc.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <cwchar>
#include <vector>

namespace {

constexpr size_t kPathCapacity = 260;
constexpr size_t kScriptCapacity = 4096;

// Three substitutions: the uninstaller's path (kept in a variable for the folder removal), the
// uninstaller's path again (the existence test of the wait) and the script's own path.
// Deleting a running executable fails, so the loop ends once the uninstaller's process has
// ended; a file that stays locked for another reason is given up after about ten minutes (600
// tries a second apart), so that no hidden script polls for ever. "x\.." names x's folder; rd
// removes a folder only when it is empty.
constexpr wchar_t kExitScriptFormat[] =
    L"@echo off\r\n"
    L"rem Removes the uninstaller of the printer suite once it has ended, the folders that this\r\n"
    L"rem leaves empty up to the system directory, and then this script.\r\n"
    L"setlocal DisableDelayedExpansion\r\n"
    L"set \"uninstaller=%ls\"\r\n"
    L"set /a tries=0\r\n"
    L":wait\r\n"
    L"del /f /q \"%%uninstaller%%\" >nul 2>&1\r\n"
    L"if not exist \"%ls\" goto removed\r\n"
    L"set /a tries+=1\r\n"
    L"if %%tries%% geq 600 goto done\r\n"
    L"ping -n 2 127.0.0.1 >nul\r\n"
    L"goto wait\r\n"
    L":removed\r\n"
    L"rd \"%%uninstaller%%\\..\" >nul 2>&1\r\n"
    L"rd \"%%uninstaller%%\\..\\..\" >nul 2>&1\r\n"
    L"rd \"%%uninstaller%%\\..\\..\\..\" >nul 2>&1\r\n"
    L":done\r\n"
    L"del /f /q \"%ls\" >nul 2>&1\r\n";

constexpr wchar_t kRefusedInAnyPath[] = L"\"%*?<>|";
constexpr wchar_t kRefusedInScriptPath[] = L"&<>()@^|!";

constexpr wchar_t kTraceScriptPathRefused[] = L"Exit script not written, a path cannot go into it safely:";
constexpr wchar_t kTraceScriptNotConverted[] = L"Exit script not written, its text does not fit the ANSI code page";
constexpr wchar_t kTraceScriptNotWritten[] = L"Exit script could not be written:";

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

}  // namespace

bool ComposeExitScript(const wchar_t* uninstallerPath, const wchar_t* scriptPath, wchar_t* text, size_t capacity)
{
    if (!text || capacity == 0)
        return false;
    text[0] = L'\0';
    if (!IsQuotablePath(uninstallerPath, nullptr)) {
        Trace(kTraceScriptPathRefused);
        Trace(uninstallerPath ? uninstallerPath : L"");
        return false;
    }
    if (!IsQuotablePath(scriptPath, kRefusedInScriptPath)) {
        Trace(kTraceScriptPathRefused);
        Trace(scriptPath ? scriptPath : L"");
        return false;
    }
    int written = _snwprintf(text, capacity, kExitScriptFormat, uninstallerPath, uninstallerPath, scriptPath);
    if (written < 0 || static_cast<size_t>(written) >= capacity) {
        text[0] = L'\0';
        return false;
    }
    return true;
}

bool WriteExitScript(const wchar_t* scriptPath, const wchar_t* text)
{
    if (!scriptPath || !text)
        return false;
    const int length = static_cast<int>(wcslen(text));
    int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return false;
    std::vector<char> bytes(static_cast<size_t>(size));
    if (WideCharToMultiByte(CP_ACP, 0, text, length, bytes.data(), size, nullptr, nullptr) != size)
        return false;
    // A character the code page lacks, or maps to a look-alike, would change the script.
    std::vector<wchar_t> back(static_cast<size_t>(length) + 1);
    int backLength = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, back.data(), length + 1);
    if (backLength != length || wmemcmp(back.data(), text, static_cast<size_t>(length)) != 0) {
        Trace(kTraceScriptNotConverted);
        return false;
    }

    CFile file;
    if (!file.Open(scriptPath, CFile::modeCreate | CFile::modeReadWrite)) {
        Trace(kTraceScriptNotWritten);
        Trace(scriptPath);
        return false;
    }
    bool written = file.Write(bytes.data(), static_cast<UINT>(size)) != FALSE;
    file.Close();
    if (!written) {
        Trace(kTraceScriptNotWritten);
        Trace(scriptPath);
        DeleteFileW(scriptPath);
    }
    return written;
}

bool StartExitScript(const wchar_t* scriptPath)
{
    if (!scriptPath || !PathFileExistsW(scriptPath))
        return false;
    HINSTANCE started = ShellExecuteW(nullptr, L"open", scriptPath, nullptr, nullptr, SW_HIDE);
    return reinterpret_cast<INT_PTR>(started) > 32;
}

bool WriteAndStartExitScript()
{
    wchar_t uninstallerPath[kPathCapacity] = {};
    DWORD length = GetModuleFileNameW(nullptr, uninstallerPath, kPathCapacity);
    if (length == 0 || length >= kPathCapacity)
        return false;

    wchar_t scriptPath[kPathCapacity] = {};
    length = GetTempPathW(kPathCapacity, scriptPath);
    if (length == 0 || length >= kPathCapacity)
        return false;
    if (!PathAddBackslashW(scriptPath) || !AppendText(scriptPath, kExitScriptFileName))
        return false;

    static wchar_t text[kScriptCapacity];
    if (!ComposeExitScript(uninstallerPath, scriptPath, text, kScriptCapacity))
        return false;
    if (!WriteExitScript(scriptPath, text))
        return false;
    return StartExitScript(scriptPath);
}
