// The driver's side of the probe (probe_link.h): loads wizard-probe.dll into the driven
// process and reads what it counted and recorded.
#pragma once

#include "probe_link.h"

class ProbeClient {
public:
    ProbeClient() = default;
    ~ProbeClient();
    ProbeClient(const ProbeClient&) = delete;
    ProbeClient& operator=(const ProbeClient&) = delete;

    // Loads the probe from the driver's own folder into the process; windowThread is the
    // thread whose queue is watched. False (with the reason printed) when it did not load.
    bool Attach(HANDLE process, DWORD processId, DWORD windowThread);
    bool Attached() const { return shared_ != nullptr && shared_->ready == 1; }
    const ProbeShared* Shared() const { return shared_; }
    // The state of SC_CLOSE in the window's system menu (GetMenuState flags), or -1.
    LONG CloseItemState(HWND window);

private:
    HANDLE mapping_ = nullptr;
    HANDLE ask_ = nullptr;
    HANDLE done_ = nullptr;
    ProbeShared* shared_ = nullptr;
};
