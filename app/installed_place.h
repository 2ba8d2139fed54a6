// Where the suite's programs run: only from the place the suite installs them.
#pragma once

#include <windows.h>

// True when the executable lies exactly three folder levels below the system directory
// (letter case aside), which is where the suite installs it.
bool RunsFromInstalledLocation(HINSTANCE instance);
