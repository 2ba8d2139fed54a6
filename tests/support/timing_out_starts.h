// A service manager that gives up on start requests (1053, ERROR_SERVICE_REQUEST_TIMEOUT)
// without starting the service, as Wine's does when the service process reports to another
// manager of the prefix: the next `count` StartServiceW calls of the test executable fail so,
// the later ones go through. Every request is counted. In force while the object lives.
#pragma once

#include "import_override.h"

class TimingOutStarts {
public:
    explicit TimingOutStarts(int count);
    ~TimingOutStarts();
    TimingOutStarts(const TimingOutStarts&) = delete;
    TimingOutStarts& operator=(const TimingOutStarts&) = delete;

    bool active() const { return override_.active(); }
    int Requests() const;

private:
    ImportOverride override_;
};
