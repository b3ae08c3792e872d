// boardsim --watch: after every measuring pass of the analog test program, one line with the
// result of each entry of its channel table `adata`, in table order, as decimal numbers
// separated by blanks. The end entry (AMUX_CH_NONE) is not printed.
//
// A pass is known to be over when the next one starts: the measuring routine writes ADC_CTRL1
// once at the start of each pass (AnalogBlock::setAdcSetupObserver).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "sim/boardsim/AnalogBlock.h"
#include "sim/harness/Machine.h"

namespace boardsim {

// The results of a channel table held in `bytes` (6-byte entries: channel, samples, type,
// result), up to its end entry or the end of the bytes.
std::string formatAnalogResults(const uint8_t* bytes, size_t size);

class AnalogWatch {
public:
    static constexpr size_t kMaxEntries = 64;

    AnalogWatch(fwsim::Machine& machine, uint32_t tableAddress, std::FILE* out)
        : machine_(machine), table_(tableAddress), out_(out)
    {}
    // Hooks the watch to the analog block's pass starts.
    void attach(AnalogBlock& analog);
    // Called once when a line cannot be written (e.g. the reader of a pipe has gone).
    void setOutputLost(std::function<void()> handler) { outputLost_ = std::move(handler); }
    // Prints the table's current results as one line.
    void printResults();
    unsigned passes() const { return passes_; }

private:
    void onPassStart();

    fwsim::Machine& machine_;
    uint32_t table_;
    std::FILE* out_;
    unsigned starts_ = 0;
    unsigned passes_ = 0;
    bool lost_ = false;
    std::function<void()> outputLost_;
};

}  // namespace boardsim
