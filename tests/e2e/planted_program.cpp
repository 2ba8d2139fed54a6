// Stands for a program an ordinary user plants under the name of a system command (cmd.exe,
// ping.exe, rundll32.exe, ...) in a folder they may write to: when run, it leaves a mark beside
// itself (its own path with ".ran" appended, holding its command line) and ends at once.
#include <windows.h>

#include <cwchar>

int wmain()
{
    wchar_t path[MAX_PATH + 8] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;
    wcscat(path, L".ran");
    HANDLE mark = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark == INVALID_HANDLE_VALUE)
        return 1;
    const wchar_t* commandLine = GetCommandLineW();
    DWORD written = 0;
    WriteFile(mark, commandLine, static_cast<DWORD>(wcslen(commandLine) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(mark);
    return 0;
}
