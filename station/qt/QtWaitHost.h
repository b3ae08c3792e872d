// The station's waits in the Qt program: the worker runs while a local event loop keeps the
// windows painting and taking input; a timer, and each wake-up from the worker, give the
// elapsed time.
#pragma once

#include <mutex>

#include "station/engine/WaitHost.h"

class QEventLoop;

class QtWaitHost : public WaitHost {
public:
    void RunWhileWaiting(const std::function<void()>& work,
                         const std::function<void(uint32_t elapsedMs)>& tick) override;
    void Wake() override;

private:
    std::mutex mutex_;
    QEventLoop* loop_ = nullptr;  // the running wait's loop
    std::function<void()> wake_;  // runs the tick in that loop
};
