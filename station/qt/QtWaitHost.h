// The station's waits in the Qt program: the worker runs while a local event loop keeps the
// windows painting and taking input; a timer, and each wake-up from the worker, give the
// elapsed time.
#pragma once

#include <mutex>

#include "station/engine/WaitHost.h"

class QEventLoop;
class QTimer;

class QtWaitHost : public WaitHost {
public:
    void RunWhileWaiting(const std::function<void()>& work,
                         const std::function<void(uint32_t elapsedMs)>& tick) override;
    void Wake() override;

private:
    std::mutex mutex_;
    // The running wait's timer that ticks at once; the worker starts it by name, so Qt carries
    // the call over to the window's thread and nothing of ours is handed over unlocked.
    QTimer* waker_ = nullptr;
};
