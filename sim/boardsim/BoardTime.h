// The two clocks a paced board model runs on, in nanoseconds on one axis.
//
// Board time is the firmware's: how long its instructions and its waits take on the real
// board. Host time is when things happen for the desktop program at the far end of the line:
// when its bytes were taken from the terminal, when the board's bytes are handed to it. The
// devices decide what the firmware sees by board time and hand bytes over by host time; the
// board keeps its time close to the host's (sim/boardsim/README.md, "Board time").
#pragma once

#include <cstdint>

namespace boardsim {

class BoardTime {
public:
    virtual ~BoardTime() = default;
    virtual int64_t boardNs() const = 0;
    virtual int64_t hostNs() const = 0;
};

// The machine's monotonic clock in nanoseconds.
int64_t steadyNs();

}  // namespace boardsim
