#include "station/engine/BoundedWork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "station/engine/WaitHost.h"

namespace {

std::atomic<int> stillRunning{0};

struct Finish {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

}  // namespace

bool RunWithin(std::function<void()> work, uint32_t limitMs, const std::function<bool()>& stopped)
{
    auto finish = std::make_shared<Finish>();
    ++stillRunning;
    std::thread([finish, work = std::move(work)] {
        work();
        --stillRunning;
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

void EndProcess(int status)
{
    std::fflush(nullptr);
    if (stillRunning.load() > 0) std::_Exit(status);
    std::exit(status);
}
