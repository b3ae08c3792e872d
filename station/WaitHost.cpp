#include "station/WaitHost.h"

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
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        const Clock::time_point start = Clock::now();
        std::thread worker([&] {
            work();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            finished.notify_one();
        });
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(WAIT_TICK_MS),
                                  [&] { return done; })) {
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
};

}  // namespace

WaitHost& PlainWaitHost()
{
    static ThreadWaitHost host;
    return host;
}
