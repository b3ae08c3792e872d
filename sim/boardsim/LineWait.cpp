#include "sim/boardsim/LineWait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace boardsim {

void LineWait::noteLateness(int64_t lateNs)
{
    // Twice the latest lateness at once; back down slowly when wake-ups are on time again.
    const int64_t wanted = 2 * std::max<int64_t>(lateNs, 0);
    if (wanted > spinNs_)
        spinNs_ = wanted;
    else
        spinNs_ -= (spinNs_ - wanted) / 32;
    spinNs_ = std::clamp(spinNs_, kMinSpinNs, kMaxSpinNs);
}

void LineWait::wait(Board& board, PtyLink* pty, int debuggerFd)
{
    const bool faulted = board.state() == Board::State::Faulted;
    Uart& uart = board.uart();
    if (!faulted) uart.flushOutput();
    pollfd fds[3];
    nfds_t n = 0;
    fds[n++] = {wakeFd_, POLLIN, 0};
    if (debuggerFd >= 0) fds[n++] = {debuggerFd, POLLIN, 0};
    const nfds_t line = n;
    if (pty) {
        short events = 0;
        // A faulted board reads and drops what it is sent; a working one reads while it has
        // room for more (beyond that the host's bytes wait in the terminal).
        if (faulted || uart.wantsInput()) events |= POLLIN;
        // Waiting for writability only helps a byte that is due; one still on its way across
        // the paced line is woken for by its time.
        if (!faulted && uart.outputDue()) events |= POLLOUT;
        fds[n++] = {pty->fd(), events, 0};
    }
    int64_t at = -1;
    bool precise = false;
    if (!faulted) {
        // A board that ran ahead waits for the host's time to catch up; a waiting one for
        // what it waits for; both for the next hand-over to the host.
        at = board.state() == Board::State::Waiting ? board.firmwareEvent()
                                                    : board.clock().boardNs();
        const Uart::HostEvent host = uart.hostEvent();
        if (host.atNs >= 0 && (at < 0 || host.atNs <= at)) {
            precise = host.precise;
            at = host.atNs;
        }
    }
    int ready = 0;
    if (pty && at < 0 && uart.lineQuiet() && uart.lastSentNs() >= 0) {
        const int64_t until = uart.lastSentNs() + kAnswerWindowNs;
        const timespec none{0, 0};
        while (steadyNs() < until)
            if ((ready = ppoll(fds, n, &none, nullptr)) != 0) break;
    }
    if (ready == 0) {
        if (at < 0) {
            ready = ppoll(fds, n, nullptr, nullptr);
        } else {
            const int64_t wakeAt = at - (precise ? spinNs_ : 0);
            const int64_t wait = wakeAt - steadyNs();
            if (wait > 0) {
                timespec timeout{wait / 1000000000, wait % 1000000000};
                ready = ppoll(fds, n, &timeout, nullptr);
                if (ready == 0 && precise) noteLateness(steadyNs() - wakeAt);
            }
            // The final stretch of a precise wait: nothing else can happen that matters
            // before it.
            if (ready == 0 && precise)
                while (steadyNs() < at) {}
        }
    }
    board.waited();
    if (ready <= 0 || !pty) return;
    if (faulted && (fds[line].revents & POLLIN)) {
        std::vector<uint8_t> dropped;
        pty->receive(dropped, 1 << 16);
    }
    // A pseudo-terminal that nobody holds reports a hang-up; boardsim holds its own side, so
    // this only happens briefly. Avoid a tight loop all the same.
    if (fds[line].revents & POLLHUP) usleep(10000);
}

}  // namespace boardsim
