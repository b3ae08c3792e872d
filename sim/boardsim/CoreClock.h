// Board time from the instructions the core executes: the core runs at 22 MHz and takes a
// fixed number of cycles per instruction (counted per translated block by fwsim::Machine, so
// that keeping time costs the emulation little). While the firmware waits, the board moves
// its time on to the event it waits for (advanceTo); board time never goes back.
//
// Host time is the machine's monotonic clock for a board that runs against a real terminal
// (paced), or the board's own time for a board a test drives (virtual: nothing waits for a
// real clock, and a wait is simply the jump to its end).
#pragma once

#include <algorithm>

#include "sim/boardsim/BoardTime.h"
#include "sim/harness/Machine.h"

namespace boardsim {

class CoreClock : public BoardTime {
public:
    static constexpr int64_t kCoreHz = 22'000'000;
    // The cycles-per-instruction figure boardsim --paced uses unless told otherwise.
    static constexpr double kDefaultCyclesPerInstruction = 3.0;

    enum class Host { Steady, Virtual };
    // cyclesPerInstruction 0: instructions take no board time.
    CoreClock(const fwsim::Machine& machine, double cyclesPerInstruction, Host host);

    int64_t boardNs() const override
    {
        // Without a time per instruction, a computing core's time is the host's: a firmware
        // that counts out a delay then takes as long as the emulator does, as without --paced,
        // instead of none at all while the line's next byte never comes.
        if (nsPerInstruction_ <= 0)
            return host_ == Host::Steady ? std::max(originNs_, steadyNs()) : originNs_;
        const uint64_t run = machine_.blockInstructions() - originInstructions_;
        return originNs_ + static_cast<int64_t>(static_cast<double>(run) * nsPerInstruction_);
    }
    int64_t hostNs() const override { return host_ == Host::Steady ? steadyNs() : boardNs(); }

    // The firmware waited until `ns`: board time moves there, unless it is there already.
    void advanceTo(int64_t ns);
    // Instructions the core may execute before board time passes `ns` (at least 1; without a
    // time per instruction, no limit: 0).
    uint64_t instructionsUntil(int64_t ns) const;
    bool countsInstructions() const { return nsPerInstruction_ > 0; }
    bool virtualHost() const { return host_ == Host::Virtual; }

private:
    const fwsim::Machine& machine_;
    double nsPerInstruction_;
    Host host_;
    int64_t originNs_;
    uint64_t originInstructions_;
};

}  // namespace boardsim
