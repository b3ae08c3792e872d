// The station's long waits (a board test's reply, up to about 528 s; the fixed wait after a
// programming batch file) run off the window's thread, so the panel keeps painting and can
// take the tester's gesture that stops the wait. Exchanges still never overlap: the panel
// starts none while one is awaited, and the link is touched by the worker alone meanwhile.
#pragma once

#include <cstdint>
#include <functional>

// About how often a waiting window hears the elapsed time.
constexpr uint32_t WAIT_TICK_MS = 250;

class WaitHost {
public:
    virtual ~WaitHost() = default;
    // Runs work on a worker thread and returns once it has finished. Until then the calling
    // thread calls tick with the milliseconds since the start, about every WAIT_TICK_MS, and
    // (in a window toolkit) keeps the windows painting and taking input.
    virtual void RunWhileWaiting(const std::function<void()>& work,
                                 const std::function<void(uint32_t elapsedMs)>& tick) = 0;
};

// Without a window toolkit: the calling thread does nothing but tick (tests, tools).
WaitHost& PlainWaitHost();
