/*
 * Replaces StartServiceW in the test executable's imports with StartTimingOut. Its counters sit at
 * file scope, shared by the constructor, the replacement and Requests.
 */
#include "timing_out_starts.h"

namespace {

using StartServiceFunction = BOOL(WINAPI*)(SC_HANDLE, DWORD, LPCWSTR*);
StartServiceFunction g_realStart = nullptr;
int g_timingOut = 0;
int g_requests = 0;

BOOL WINAPI StartTimingOut(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments)
{
    // Counted before the decision, so failed and forwarded calls both count: with count 2 and
    // three calls, two fail, the third reaches the service manager, and Requests() gives 3.
    ++g_requests;
    if (g_timingOut > 0) {
        --g_timingOut;
        SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
        return FALSE;
    }
    return g_realStart(service, argumentCount, arguments);
}

}  // namespace

TimingOutStarts::TimingOutStarts(int count)
    : override_("advapi32.dll", "StartServiceW", reinterpret_cast<const void*>(&StartTimingOut))
{
    g_realStart = override_.original<StartServiceFunction>();
    g_timingOut = count;
    g_requests = 0;
}

TimingOutStarts::~TimingOutStarts()
{
    // Later calls go through; the request count is kept.
    g_timingOut = 0;
}

int TimingOutStarts::Requests() const
{
    return g_requests;
}
