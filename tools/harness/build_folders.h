// The build's folders as a test executable (build/tests/<test>/<test>.exe) sees them.
#pragma once

#include <string>

std::wstring ShipFolder();                      // build/out: what the suite ships
std::wstring ToolsFolder();                     // build/out/tools: the demo suite's tools, the driver
