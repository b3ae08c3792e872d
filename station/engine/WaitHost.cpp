#include "station/engine/WaitHost.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class ThreadWaitHost : public WaitHost {
public:
    void RunWhileWaiting(const std::function<void()>& work,
                         const std::function<void(uint32_t)>& tick) override
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        done_ = false;
        woken_ = false;
        std::thread worker([&] {
            work();
            std::lock_guard<std::mutex> guard(mutex_);
            done_ = true;
            changed_.notify_one();
        });
        while (!done_) {
            changed_.wait_for(lock, std::chrono::milliseconds(WAIT_TICK_MS),
                              [&] { return done_ || woken_; });
            if (done_) break;
            woken_ = false;
            lock.unlock();
            if (tick)
                tick(static_cast<uint32_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                        .count()));
            lock.lock();
        }
        lock.unlock();
        worker.join();
    }

    void Wake() override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        woken_ = true;
        changed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    bool woken_ = false;
};

}  // namespace

WaitHost& PlainWaitHost()
{
    // One per waiting thread: a wait on one thread never sees another thread's wake-ups.
    thread_local ThreadWaitHost host;
    return host;
}
