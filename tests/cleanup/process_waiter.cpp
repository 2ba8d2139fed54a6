// A program for the process tests: does nothing but wait, so that a test can end it by its
// executable name. It ends by itself after a minute, should a test fail to end it.
#include <windows.h>

int wmain()
{
    Sleep(60000);
    return 7;
}
