// One running process of the scale measurement's machine (tools/scale.sh, scale-grow.exe
// processes N): it waits until it is ended, and loads nothing beyond the kernel's libraries, so
// that a thousand of them cost the machine little.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    Sleep(INFINITE);
    return 0;
}
