/*
 * ClosesEveryKey checks for registry keys left open. It swaps RegOpenKeyExW and RegCloseKey in the
 * test executable for recorders that call the real functions. Each successful open adds its handle
 * to g_openKeys, and each close removes one copy of it. Anything left after the operation counts
 * as a key left open. The overrides are undone when they go out of scope on return.
 */
#include "open_keys.h"

#include "import_override.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

using OpenKeyFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using CloseKeyFunction = LSTATUS(WINAPI*)(HKEY);

// The recorders are plain function pointers with no context, so the list and the originals live
// here, at file scope.
std::vector<HKEY> g_openKeys;
OpenKeyFunction g_recordedOpen = nullptr;
CloseKeyFunction g_recordedClose = nullptr;

LSTATUS WINAPI RecordOpenKey(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key)
{
    LSTATUS status = g_recordedOpen(root, path, options, access, key);
    // Only successful opens are recorded, so a failed open needs no close.
    if (status == ERROR_SUCCESS)
        g_openKeys.push_back(*key);
    return status;
}

LSTATUS WINAPI RecordCloseKey(HKEY key)
{
    // Only one copy is erased, so a handle recorded twice needs two closes. A key not in the list
    // is still passed on to be closed.
    auto at = std::find(g_openKeys.begin(), g_openKeys.end(), key);
    if (at != g_openKeys.end())
        g_openKeys.erase(at);
    return g_recordedClose(key);
}

}  // namespace

::testing::AssertionResult ClosesEveryKey(const std::function<void()>& operation)
{
    ImportOverride open("advapi32.dll", "RegOpenKeyExW", reinterpret_cast<const void*>(&RecordOpenKey));
    ImportOverride close("advapi32.dll", "RegCloseKey", reinterpret_cast<const void*>(&RecordCloseKey));
    if (!open.active() || !close.active())
        return ::testing::AssertionFailure() << "the key calls could not be recorded";
    // The originals are stored before the operation runs, since the recorders call through them.
    g_recordedOpen = open.original<OpenKeyFunction>();
    g_recordedClose = close.original<CloseKeyFunction>();
    g_openKeys.clear();
    operation();
    if (!g_openKeys.empty())
        return ::testing::AssertionFailure() << g_openKeys.size() << " key(s) left open";
    return ::testing::AssertionSuccess();
}
