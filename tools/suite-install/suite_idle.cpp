// The suite's programs in the demo: one small program copied under every name that the
// uninstaller ends (and under the scan-push program's name). It waits until it is ended.
// Started with "--hold-mutex NAME" it holds that mutex while it runs, as the scanner program
// holds its mutex.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    HANDLE mutex = nullptr;
    if (arguments && count >= 3 && wcscmp(arguments[1], L"--hold-mutex") == 0)
        mutex = CreateMutexW(nullptr, TRUE, arguments[2]);
    if (arguments)
        LocalFree(arguments);
    Sleep(INFINITE);
    if (mutex)
        CloseHandle(mutex);
    return 0;
}
