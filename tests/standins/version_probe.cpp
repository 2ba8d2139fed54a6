// Named Uninstall.exe and carrying the program's own resources (its manifest among them):
// reports the Windows version code that the program's classification gives, as its exit code.
#include "app/environment_probe.h"

int main()
{
    VersionCode code = 0;
    GetWindowsVersionCode(code);
    return static_cast<int>(code);
}
