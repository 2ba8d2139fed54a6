// Plays the uninstaller for the exit-script tests: a process whose executable the script must
// not delete until it has ended. Sleeps for the milliseconds given as its first argument; with a
// second argument, holds that file open without delete sharing meanwhile, as the uninstaller
// holds the script's marker until its process ends.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc > 2)
        CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    Sleep(argc > 1 ? static_cast<DWORD>(wcstoul(argv[1], nullptr, 10)) : 1000);
    return 0;
}
