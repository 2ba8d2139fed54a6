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

// The log lies where an engine keeps its logs, often below a folder that ordinary users can
// write to (ProgramData). A link planted at any level of its path, or a hard link planted as the
// file, would have this program, which runs as SYSTEM there, write into a file of the planter's
// choosing: such a log is not written.

bool IsLink(const wchar_t* path)
{
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Calls visit(levelPath) for every level of the full path from the first below the root down to
// the file itself; stops at the first visit that answers false. False when it stopped.
template <typename Visit> bool ForEachLevel(const wchar_t* full, Visit&& visit)
{
    wchar_t level[kFolderCapacity] = {};
    if (!CopyText(level, full))
        return false;
    for (wchar_t* at = level; *at != L'\0'; ++at) {
        if (*at == L'\\' && at != level && at[-1] != L':' && at[-1] != L'\\' && at[-1] != L'?' && at[-1] != L'.') {
            *at = L'\0';
            bool going = visit(static_cast<const wchar_t*>(level));
            *at = L'\\';
            if (!going)
                return false;
        }
    }
    return visit(static_cast<const wchar_t*>(level));
}

// Makes every missing folder above the file, from the root down, and never through a link.
// False, with the first link in `link`, when a level of the path is one.
bool MakeFolderOf(const wchar_t* full, wchar_t (&link)[kFolderCapacity])
{
    link[0] = L'\0';
    wchar_t folder[kFolderCapacity] = {};
    if (!CopyText(folder, full) || !DropLastComponent(folder))
        return true;
    bool linkless = ForEachLevel(folder, [&](const wchar_t* level) {
        if (IsLink(level)) {
            CopyText(link, level);
            return false;
        }
        CreateDirectoryW(level, nullptr);
        return true;
    });
    if (linkless && IsLink(full)) {
        CopyText(link, full);
        linkless = false;
    }
    return linkless;
}

// Whether the opened log is the file its path names and no other: no link met on the way (a
// level turned into one after the check shows as another place), and no second name.
bool IsTheNamedFile(HANDLE log, const wchar_t* full)
{
    wchar_t real[kFolderCapacity] = {};
    DWORD length = GetFinalPathNameByHandleW(log, real, kFolderCapacity, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const wchar_t* shown = real;
    if (length != 0 && length < kFolderCapacity && wcsncmp(real, L"\\\\?\\", 4) == 0)
        shown = real + 4;
    BY_HANDLE_FILE_INFORMATION information = {};
    return length != 0 && length < kFolderCapacity && CompareStringOrdinal(shown, -1, full, -1, TRUE) == CSTR_EQUAL &&
           GetFileInformationByHandle(log, &information) && information.nNumberOfLinks == 1 &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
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
    wchar_t full[kFolderCapacity] = {};
    DWORD fullLength = GetFullPathNameW(path, kFolderCapacity, full, nullptr);
    wchar_t link[kFolderCapacity] = {};
    if (fullLength == 0 || fullLength >= kFolderCapacity) {
        wchar_t text[kLineCapacity] = L"the log file cannot be opened: ";
        AppendText(text, path);
        Warn(text, fullLength == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    if (!MakeFolderOf(full, link)) {
        wchar_t text[kLineCapacity] = L"the log file is not written, a link lies on its way: ";
        AppendText(text, link);
        Warn(text, ERROR_CANT_ACCESS_FILE);
        return false;
    }
    // Appended to by every run, read by anyone while a run writes. A link put in place of the
    // file after the check is opened as itself, never followed.
    HANDLE log = CreateFileW(full, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        wchar_t text[kLineCapacity] = L"the log file cannot be opened: ";
        AppendText(text, path);
        Warn(text, GetLastError());
        return false;
    }
    if (!IsTheNamedFile(log, full)) {
        CloseHandle(log);
        wchar_t text[kLineCapacity] = L"the log file is not written, it is linked elsewhere: ";
        AppendText(text, path);
        Warn(text, ERROR_CANT_ACCESS_FILE);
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
