#include "station/engine/BoundedWork.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "station/engine/WaitHost.h"

namespace {

struct Finish {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

}  // namespace

bool RunWithin(std::function<void()> work, uint32_t limitMs, const std::function<bool()>& stopped)
{
    auto finish = std::make_shared<Finish>();
    std::thread([finish, work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> lock(finish->mutex);
        finish->done = true;
        finish->changed.notify_all();
    }).detach();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::unique_lock<std::mutex> lock(finish->mutex);
    while (!finish->done) {
        if (stopped && stopped()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        finish->changed.wait_for(lock,
                                 std::min<std::chrono::steady_clock::duration>(
                                     deadline - now, std::chrono::milliseconds(WAIT_TICK_MS)));
    }
    return true;
}
