// A small program for the harness tests: writes its arguments to the debugger output, one
// line each, and exits with code 3.
#include <windows.h>

int wmain(int argc, wchar_t** argv)
{
    for (int i = 1; i < argc; ++i)
        OutputDebugStringW(argv[i]);
    return 3;
}
