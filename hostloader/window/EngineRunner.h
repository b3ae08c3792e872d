// How the window runs its engine's work. The plain runner does the work at once on the
// caller's thread (tests, and any driver that may block); the desktop program gives the window
// a runner that works on a thread of its own and brings the engine's reports back to the
// window's thread (hostloader/qt/EngineThread).
#pragma once

#include <functional>

namespace romlift {

class EngineRunner {
public:
    virtual ~EngineRunner() = default;
    // Runs `work` (which drives the engine), then `done` on the window's thread once every
    // report of the work has reached the window.
    virtual void Run(std::function<void()> work, std::function<void()> done) = 0;
    // True when the window's thread is held while work runs, so the window must paint at
    // each refresh itself.
    virtual bool HoldsWindowThread() const = 0;
};

class InlineRunner : public EngineRunner {
public:
    void Run(std::function<void()> work, std::function<void()> done) override
    {
        work();
        done();
    }
    bool HoldsWindowThread() const override { return true; }
};

}  // namespace romlift
