#include "base/services.h"

namespace {

constexpr DWORD kWaitHintDivisor = 10;
constexpr DWORD kWaitHintMinimumMs = 1000;
constexpr DWORD kWaitHintMaximumMs = 10000;

}  // namespace

bool OpenServiceWith(const wchar_t* name, DWORD managerAccess, DWORD serviceAccess, ScopedService& manager,
                     ScopedService& service)
{
    service.Close();
    *manager.receive() = OpenSCManagerW(nullptr, nullptr, managerAccess);
    if (manager.valid())
        *service.receive() = OpenServiceW(manager.get(), name, serviceAccess);
    return service.valid();
}

DWORD HintedWaitMs(DWORD waitHint)
{
    DWORD wait = waitHint / kWaitHintDivisor;
    if (wait < kWaitHintMinimumMs)
        wait = kWaitHintMinimumMs;
    if (wait > kWaitHintMaximumMs)
        wait = kWaitHintMaximumMs;
    return wait;
}
