// Firmware that waits for a device spins on its status register. The devices tell PollWatch
// about each status read that found nothing to do and each access that moved something;
// kIdlePolls such reads in a row, each within kTightInstructions of the one before, mean the
// firmware waits (a loop that only checks the UART now and then while it computes does not).
// The board then moves its time on to what the firmware waits for, or stops the machine so
// that boardsim can wait for the host instead of running the loop.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/harness/Machine.h"

namespace boardsim {

class PollWatch {
public:
    static constexpr unsigned kIdlePolls = 3;
    static constexpr uint64_t kTightInstructions = 16;

    explicit PollWatch(const fwsim::Machine& machine) : machine_(machine) {}

    // Called when kIdlePolls reads in a row found nothing to do: true when the board stops
    // the machine for it (the stop comes before the next translated block). Should the
    // firmware make progress before then (the rest of its loop found a byte), onResume is
    // called: that wait is off.
    void onWait(std::function<bool()> handler) { onWait_ = std::move(handler); }
    void onResume(std::function<void()> handler) { onResume_ = std::move(handler); }

    void nothingToDo()
    {
        const uint64_t at = machine_.blockInstructions();
        if (idle_ == 0 || at - lastIdle_ > kTightInstructions) idle_ = 0;
        lastIdle_ = at;
        if (++idle_ < kIdlePolls) return;
        idle_ = 0;
        if (onWait_) stopping_ = onWait_();
    }
    void progress()
    {
        idle_ = 0;
        if (!stopping_) return;
        stopping_ = false;
        if (onResume_) onResume_();
    }
    // The machine stopped, or runs again: nothing is pending.
    void reset() { stopping_ = false; }

private:
    const fwsim::Machine& machine_;
    std::function<bool()> onWait_;
    std::function<void()> onResume_;
    unsigned idle_ = 0;
    uint64_t lastIdle_ = 0;
    bool stopping_ = false;
};

}  // namespace boardsim
