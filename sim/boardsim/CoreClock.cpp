#include "sim/boardsim/CoreClock.h"

#include <chrono>
#include <cmath>

namespace boardsim {

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CoreClock::CoreClock(const fwsim::Machine& machine, double cyclesPerInstruction, Host host)
    : machine_(machine), nsPerInstruction_(cyclesPerInstruction * 1e9 / double(kCoreHz)),
      host_(host), originNs_(host == Host::Steady ? steadyNs() : 1'000'000'000),
      originInstructions_(machine.blockInstructions())
{}

void CoreClock::advanceTo(int64_t ns)
{
    if (ns <= boardNs()) return;
    originNs_ = ns;
    originInstructions_ = machine_.blockInstructions();
}

uint64_t CoreClock::instructionsUntil(int64_t ns) const
{
    if (nsPerInstruction_ <= 0) return 0;
    const double left = double(ns - boardNs()) / nsPerInstruction_;
    return left < 1 ? 1 : static_cast<uint64_t>(std::ceil(left));
}

}  // namespace boardsim
