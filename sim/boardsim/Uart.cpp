#include "Uart.h"

#include <chrono>

namespace boardsim {

namespace {
int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

Uart::Uart(fwsim::Machine &machine, HostLine &line, bool paced, Clock clock)
    : machine_(machine), line_(line), paced_(paced), clock_(clock ? std::move(clock) : Clock(steadyNs)) {}

void Uart::takeInput() {
    scratch_.clear();
    line_.receive(scratch_);
    if (scratch_.empty()) return;
    int64_t now = paced_ ? clock_() : 0;
    for (uint8_t b : scratch_) {
        int64_t due = 0;
        if (paced_) {
            // Bytes follow each other on the line; each is complete one byte time after it began.
            due = (lastRxDue_ > now ? lastRxDue_ : now) + kByteNs;
            lastRxDue_ = due;
        }
        rx_.push_back({b, due});
    }
}

bool Uart::rxReady(int64_t now) const { return !rx_.empty() && rx_.front().dueNs <= now; }

bool Uart::txReady(int64_t now) const {
    if (pendingOut_.size() >= kMaxPendingOutput) return false;
    // The holding register frees when the byte before starts shifting out.
    return !paced_ || now >= txLineFreeNs_ - kByteNs;
}

void Uart::noteStatusPoll(bool nothingToDo) {
    if (!nothingToDo) {
        idlePolls_ = 0;
        return;
    }
    if (++idlePolls_ >= kIdlePolls) {
        idlePolls_ = 0;
        waiting_ = true;
        machine_.requestStop();
    }
}

uint32_t Uart::read(uint32_t offset, unsigned width) {
    switch (offset) {
    case kStatus: {
        takeInput();
        flushOutput();
        int64_t now = paced_ ? clock_() : 0;
        bool rx = rxReady(now), tx = txReady(now);
        // A byte read polls for RXREADY-less transmit, a word read for reception.
        noteStatusPoll(width == 1 ? !tx : !rx);
        return (tx ? kTxReady : 0) | (rx ? kRxReady : 0);
    }
    case kRxData: {
        idlePolls_ = 0;
        int64_t now = paced_ ? clock_() : 0;
        if (!rxReady(now)) return 0;
        uint8_t b = rx_.front().byte;
        rx_.pop_front();
        return b;
    }
    case kControl1: return control1_;
    case kControl2: return control2_;
    default: return 0;
    }
}

bool Uart::peek(uint32_t offset, unsigned, uint32_t &value) {
    int64_t now = paced_ ? clock_() : 0;
    switch (offset) {
    case kStatus: value = (txReady(now) ? kTxReady : 0) | (rxReady(now) ? kRxReady : 0); break;
    case kRxData: value = rxReady(now) ? rx_.front().byte : 0; break;
    case kControl1: value = control1_; break;
    case kControl2: value = control2_; break;
    default: value = 0; break;
    }
    return true;
}

void Uart::write(uint32_t offset, unsigned, uint32_t value) {
    switch (offset) {
    case kTxData: {
        idlePolls_ = 0;
        int64_t due = 0;
        if (paced_) {
            int64_t now = clock_();
            txLineFreeNs_ = (txLineFreeNs_ > now ? txLineFreeNs_ : now) + kByteNs;
            due = txLineFreeNs_;
        }
        pendingOut_.push_back({static_cast<uint8_t>(value), due});
        flushOutput();
        break;
    }
    case kControl1: control1_ = static_cast<uint8_t>(value); break;
    case kControl2: control2_ = static_cast<uint8_t>(value); break;
    default: break;
    }
}

bool Uart::flushOutput() {
    if (pendingOut_.empty()) return false;
    int64_t now = paced_ ? clock_() : 0;
    uint8_t chunk[256];
    while (!pendingOut_.empty()) {
        size_t n = 0;
        while (n < sizeof chunk && n < pendingOut_.size() && pendingOut_[n].dueNs <= now) {
            chunk[n] = pendingOut_[n].byte;
            ++n;
        }
        if (n == 0) break;
        size_t sent = line_.send(chunk, n);
        pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + static_cast<long>(sent));
        if (sent < n) break;
    }
    return !pendingOut_.empty();
}

bool Uart::outputDue() const {
    return !pendingOut_.empty() && (!paced_ || pendingOut_.front().dueNs <= clock_());
}

int64_t Uart::nextEventNs() const {
    if (!paced_) return -1;
    const int64_t now = clock_();
    int64_t next = -1;
    auto consider = [&](int64_t t) {
        if (next < 0 || t < next) next = t;
    };
    // A byte that fell due after the firmware's last STATUS poll is an event now: skipping it
    // would leave the board waiting for host input that never comes (the host waits for the
    // answer to the frame that byte belongs to).
    if (!rx_.empty()) consider(rx_.front().dueNs > now ? rx_.front().dueNs : now);
    if (!pendingOut_.empty()) consider(pendingOut_.front().dueNs > now ? pendingOut_.front().dueNs : now);
    if (txLineFreeNs_ - kByteNs > now) consider(txLineFreeNs_ - kByteNs);
    return next;
}

}  // namespace boardsim
