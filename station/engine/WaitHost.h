// How a driver runs the session's long work (a board test's reply, up to about 528 s; the
// fixed wait after a programming batch file) off its own thread: the panel keeps painting and
// can take the tester's gesture that stops the wait, benchmate-cli keeps its wait line and
// Ctrl-C. Exchanges still never overlap: a driver starts none while one is awaited, and the
// session is touched by the worker alone meanwhile.
#pragma once

#include <cstdint>
#include <functional>

// About how often a waiting driver hears the elapsed time.
constexpr uint32_t WAIT_TICK_MS = 250;

class WaitHost {
public:
    virtual ~WaitHost() = default;
    // Runs work on a worker thread and returns once it has finished. Until then the calling
    // thread calls tick with the milliseconds since the start, about every WAIT_TICK_MS and
    // soon after each Wake, and (in a window toolkit) keeps the windows painting and taking
    // input.
    virtual void RunWhileWaiting(const std::function<void()>& work,
                                 const std::function<void(uint32_t elapsedMs)>& tick) = 0;
    // From the worker: the waiting thread has something to take (events the work reported);
    // it calls tick soon rather than at the next period.
    virtual void Wake() = 0;
};

// Without a window toolkit: the calling thread does nothing but tick (tests, benchmate-cli).
// Each thread that calls it gets its own.
WaitHost& PlainWaitHost();
