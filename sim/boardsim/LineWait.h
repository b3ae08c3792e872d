// Waiting outside the emulation: while the firmware waits for something only the host can
// bring (or the board has stopped answering), or while board time has run ahead of host
// time. boardsim sleeps in ppoll on the terminal and a wake-up descriptor until the next
// thing due: what the firmware waits for (a flash part finishing, a known byte arriving
// later than the board may run ahead), bytes due for the host, host time catching up.
//
// A hand-over the host waits for (the last byte of an answer) is different from the rest:
// lateness there adds to every exchange. It is waited for by sleeping until shortly before
// it and spinning for the final stretch, which follows how late this machine's wake-ups have
// lately been: short on an idle machine, longer on a busy one, but never long: a task that
// spins for milliseconds on a machine with more work than cores uses up its share and is
// then preempted all the later. Lateness anywhere else costs nothing: board time does not
// move with boardsim's wake-ups.
//
// Right after the last byte of an answer the host's next frame is likely to follow within a
// fraction of a millisecond; the line is watched without sleeping for kAnswerWindowNs then,
// so that the frame's first byte starts on time rather than after a wake-up.
#pragma once

#include <cstdint>

#include "sim/boardsim/Board.h"
#include "sim/boardsim/PtyLink.h"

namespace boardsim {

class LineWait {
public:
    static constexpr int64_t kMinSpinNs = 30'000, kMaxSpinNs = 300'000;
    static constexpr int64_t kAnswerWindowNs = 300'000;

    explicit LineWait(int wakeFd) : wakeFd_(wakeFd) {}
    // pty may be null (nothing connected); a debugger (debuggerFd, -1: none) that needs
    // attention ends the wait too. Afterwards a waiting board's time has moved on.
    void wait(Board& board, PtyLink* pty, int debuggerFd = -1);
    int64_t spinNs() const { return spinNs_; }

private:
    void noteLateness(int64_t lateNs);

    int wakeFd_;
    int64_t spinNs_ = kMinSpinNs;
};

}  // namespace boardsim
