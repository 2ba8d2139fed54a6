// Holds the Wine desktop of the tests' shared prefix for the whole run (tools/run-tests.sh
// starts it with its output on /dev/null and ends it with the prefix's wineserver).
// Wine starts the desktop process (explorer.exe /desktop) on demand, from the first program
// that needs a desktop while none runs, and that process keeps the program's standard output
// for as long as any program of the prefix uses the desktop. Started from a test, it held the
// test's output open, and CTest waited, until the windows of every other test had gone.
#include <windows.h>

// The command line names a file to create once the desktop is held, for the runner to wait on.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int)
{
    // A message-only window: the desktop is in use, and nothing shows or takes the focus.
    HWND window = CreateWindowExW(0, L"STATIC", L"desktop holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    if (!window)
        return 1;
    if (commandLine && *commandLine) {
        HANDLE ready = CreateFileW(commandLine, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE)
            CloseHandle(ready);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
