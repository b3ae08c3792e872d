// The station's waits in the Qt program: the worker runs while a local event loop keeps the
// windows painting and taking input, and a timer gives the elapsed time.
#pragma once

#include "station/WaitHost.h"

class QtWaitHost : public WaitHost {
public:
    void RunWhileWaiting(const std::function<void()>& work,
                         const std::function<void(uint32_t elapsedMs)>& tick) override;
};
