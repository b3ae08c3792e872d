// boardsim's options for board time (with --paced): --cpu-time, --flash-timing and
// --line-latency.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/boardsim/CoreClock.h"
#include "sim/boardsim/FlashDevice.h"

namespace boardsim {

struct BoardTimeOptions {
    double cyclesPerInstruction = CoreClock::kDefaultCyclesPerInstruction;  // --cpu-time
    FlashTiming flash = FlashTiming::typical();                             // --flash-timing
    int64_t lineLatencyNs = 0;                                              // --line-latency
    bool given = false;  // one of them was on the command line
};

// A duration with its unit: "16us", "300ms", "40s", "500ns"; false for anything else.
bool parseDuration(const std::string& text, int64_t& ns);
// "none", or "program=D,sector=D,chip=D" (any of them; the others keep the typical values).
bool parseFlashTiming(const std::string& text, FlashTiming& out, std::string& error);
// "none" (instructions take no board time) or "cpi=N" (N cycles per instruction, 0 < N <= 100).
bool parseCpuTime(const std::string& text, double& cyclesPerInstruction, std::string& error);

// Takes one of the options at args[i] (advancing i past its value); false when args[i] is
// none of them. A bad value leaves a message in error.
bool takeBoardTimeOption(const std::vector<std::string>& args, size_t& i, BoardTimeOptions& out,
                         std::string& error);

extern const char kBoardTimeHelp[];

}  // namespace boardsim
