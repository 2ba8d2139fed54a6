#include "console/quiet_log.h"

#include "base/bounded_text.h"
#include "base/trace.h"

#include <windows.h>

#include <cwchar>

namespace {

constexpr size_t kLinePrefixCapacity = 32;
constexpr size_t kLineCapacity = 2048;
constexpr size_t kFolderCapacity = 1024;

HANDLE g_log = INVALID_HANDLE_VALUE;
CRITICAL_SECTION g_logLock;
bool g_lockMade = false;
bool g_writeFailed = false;

void Warn(const wchar_t* text, DWORD error)
{
    wchar_t line[kLineCapacity] = {};
    _snwprintf(line, kLineCapacity - 1, L"UninstallQuiet: warning: %ls (error %lu); the removal goes on without it.\r\n",
               text, static_cast<unsigned long>(error));
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    if (standardError == nullptr || standardError == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(standardError, &mode)) {
        WriteConsoleW(standardError, line, static_cast<DWORD>(wcslen(line)), &written, nullptr);
        return;
    }
    char bytes[kLineCapacity * 3] = {};
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, static_cast<int>(sizeof(bytes)), nullptr, nullptr);
    if (size > 1)
        WriteFile(standardError, bytes, static_cast<DWORD>(size - 1), &written, nullptr);
}

// Makes every missing folder above the file, from the root down.
void MakeFolderOf(const wchar_t* path)
{
    wchar_t folder[kFolderCapacity] = {};
    if (!CopyText(folder, path) || !DropLastComponent(folder))
        return;
    for (wchar_t* at = folder; *at != L'\0'; ++at) {
        if ((*at == L'\\' || *at == L'/') && at != folder && at[-1] != L':' && at[-1] != L'\\') {
            wchar_t kept = *at;
            *at = L'\0';
            CreateDirectoryW(folder, nullptr);
            *at = kept;
        }
    }
    CreateDirectoryW(folder, nullptr);
}

void WriteLogLine(const wchar_t* text)
{
    if (g_log == INVALID_HANDLE_VALUE)
        return;
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    wchar_t line[kLineCapacity] = {};
    _snwprintf(line, kLinePrefixCapacity, L"%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
               now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    AppendText(line, text != nullptr ? text : L"");
    // Room is kept for the line end: a line cut to fit still ends.
    line[kLineCapacity - 3] = L'\0';
    AppendText(line, L"\r\n");
    char bytes[kLineCapacity * 3] = {};
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, static_cast<int>(sizeof(bytes)), nullptr, nullptr);
    EnterCriticalSection(&g_logLock);
    DWORD written = 0;
    if (size > 1 && !WriteFile(g_log, bytes, static_cast<DWORD>(size - 1), &written, nullptr) && !g_writeFailed) {
        g_writeFailed = true;
        Warn(L"the log file could not be written", GetLastError());
    }
    LeaveCriticalSection(&g_logLock);
}

void LogTraceLine(const wchar_t* line)
{
    wchar_t entry[kLineCapacity] = L"trace: ";
    AppendText(entry, line);
    WriteLogLine(entry);
}

}  // namespace

bool OpenQuietLog(const wchar_t* path)
{
    if (!g_lockMade) {
        InitializeCriticalSection(&g_logLock);
        g_lockMade = true;
    }
    if (path == nullptr || path[0] == L'\0') {
        Warn(L"--log needs a file name", ERROR_INVALID_PARAMETER);
        return false;
    }
    MakeFolderOf(path);
    // Appended to by every run, read by anyone while a run writes.
    HANDLE log = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        wchar_t text[kLineCapacity] = L"the log file cannot be opened: ";
        AppendText(text, path);
        Warn(text, GetLastError());
        return false;
    }
    g_log = log;
    g_writeFailed = false;
    SetTraceListener(&LogTraceLine);
    return true;
}

void LogLine(const wchar_t* text)
{
    WriteLogLine(text);
}

void CloseQuietLog()
{
    SetTraceListener(nullptr);
    if (g_log != INVALID_HANDLE_VALUE) {
        EnterCriticalSection(&g_logLock);
        CloseHandle(g_log);
        g_log = INVALID_HANDLE_VALUE;
        LeaveCriticalSection(&g_logLock);
    }
}
