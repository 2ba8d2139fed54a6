// The program's entry point, kept apart so that test executables with a main() of their own
// can link the rest of the subset.
#include "afx_wnd.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand)
{
    return AfxWinMain(instance, previous, commandLine, showCommand);
}
