#include "sim/boardsim/Uart.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace boardsim {

namespace {
constexpr uint32_t kStandardRates[] = {1200,  2400,   4800,   9600,   19200, 38400,
                                       57600, 115200, 230400, 460800, 921600};
}  // namespace

int64_t Uart::steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t Uart::lineBaud(uint8_t baudValue)
{
    const uint32_t divided = kClockHz / (16u * (baudValue + 1u));
    // A UART receiver tolerates a few percent; the host's adapter runs at the standard rate.
    for (uint32_t rate : kStandardRates)
        if (std::abs(static_cast<int64_t>(rate) - divided) * 50 <= rate) return rate;
    return divided;
}

int64_t Uart::byteNs(uint8_t baudValue) { return 10 * 1000000000LL / lineBaud(baudValue); }

Uart::Uart(fwsim::Machine& machine, HostLine& line, bool paced, Clock clock)
    : machine_(machine), line_(line), paced_(paced),
      clock_(clock ? std::move(clock) : Clock(steadyNs))
{}

void Uart::takeInput(int64_t now)
{
    // Only when there is room: what the host sends beyond that waits in the terminal.
    if (!wantsInput()) return;
    scratch_.clear();
    line_.receive(scratch_, kLineInputLimit - lineIn_.size());
    if (scratch_.empty()) return;
    // Bytes follow each other on the line; a byte that finds the line idle starts now.
    if (lineIn_.empty()) lineInFrontDueNs_ = now + currentByteNs();
    lineIn_.insert(lineIn_.end(), scratch_.begin(), scratch_.end());
}

void Uart::moveArrived(int64_t now)
{
    while (!lineIn_.empty() && (!paced_ || lineInFrontDueNs_ <= now)) {
        if (rxFifo_.size() >= kRxFifoDepth) {
            // A firmware reading the receiver would have taken the bytes in time; only one
            // busy elsewhere loses them. Unpaced, the line simply waits. Nor is a byte lost
            // that is due only because boardsim's clock is ahead of the firmware's (lagNs_):
            // in the firmware's own time it has not arrived yet.
            if (!paced_ || firmwareReads_ || lineInFrontDueNs_ > now - lagNs_ - stalledNs_) return;
            overflow_ = true;
            ++overruns_;
        } else {
            rxFifo_.push_back({lineIn_.front(), lineInFrontDueNs_});
        }
        lineIn_.pop_front();
        if (paced_ && !lineIn_.empty()) lineInFrontDueNs_ += currentByteNs();
    }
}

void Uart::startSending(int64_t now)
{
    // The firmware turns from reading to sending: what it did in between (its answer's work)
    // took the emulator's time, not the board's, which only the instruction counts tell.
    // Bytes that arrived meanwhile are not lost for it, and the answer leaves as if the work
    // had taken no time.
    if (!paced_ || !firmwareReads_ || !answering_) return;
    lagNs_ = std::max(lagNs_, now - lastReadDueNs_);
}

void Uart::noteSendingAccess(int64_t now)
{
    // Between two accesses of a firmware sending that had no reason to wait, a real core
    // spends a few cycles; a longer gap is boardsim not running (another task had its core).
    if (paced_ && !firmwareReads_ && !txWaiting_ && now - lastAccessNs_ > kStallNs)
        stalledNs_ += now - lastAccessNs_;
    lastAccessNs_ = now;
}

bool Uart::txReady(int64_t now) const
{
    if (lineFull_ || pendingOut_.size() >= kMaxPendingOutput) return false;
    // The holding register frees when the byte before starts shifting out.
    return !paced_ || now >= txLineFreeNs_ - currentByteNs();
}

void Uart::noteStatusPoll(bool nothingToDo)
{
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

uint32_t Uart::read(uint32_t offset, unsigned width)
{
    switch (offset) {
    case kStatus: {
        const int64_t t = now();
        // A firmware that waited for the holding register got it when it freed, not when
        // boardsim woke up for it: what boardsim was late by is not the firmware's time.
        if (paced_ && width == 1 && txWaiting_ && txReady(t))
            lagNs_ = std::max(lagNs_, t - (txLineFreeNs_ - currentByteNs()));
        if (width == 1) startSending(t);
        noteSendingAccess(t);
        takeInput(t);
        moveArrived(t);
        // A byte read polls for transmit, a word read for reception.
        firmwareReads_ = width != 1;
        moveArrived(t);
        // Paced, what the firmware sends in a row goes to the terminal together: when it turns
        // to reading or has to wait, or once kTxBurstBytes are held. Every write wakes the
        // host's side (and a kernel worker in between), which costs this process its core
        // for a while each time.
        if (!paced_ || firmwareReads_ || !txReady(t) || pendingOut_.size() >= kTxBurstBytes)
            flushOutput();
        const bool rx = !rxFifo_.empty(), tx = txReady(t);
        if (!rx && firmwareReads_) {  // waiting for the next byte: on time again
            lagNs_ = 0;
            answering_ = false;
        }
        if (width == 1) txWaiting_ = !tx;
        noteStatusPoll(width == 1 ? !tx : !rx);
        uint32_t status = (tx ? kTxReady : 0) | (rx ? kRxReady : 0) | (overflow_ ? kOverflow : 0);
        overflow_ = false;
        return status;
    }
    case kRxData: {
        idlePolls_ = 0;
        const int64_t t = now();
        moveArrived(t);
        firmwareReads_ = true;
        if (rxFifo_.empty()) return 0;
        const TimedByte b = rxFifo_.front();
        rxFifo_.pop_front();
        lagNs_ = paced_ ? std::max<int64_t>(0, t - b.dueNs) : 0;
        lastReadDueNs_ = b.dueNs;
        answering_ = true;
        stalledNs_ = 0;
        moveArrived(t);
        return b.byte;
    }
    case kControl1: return control1_;
    case kControl2: return control2_;
    default: return 0;
    }
}

bool Uart::peek(uint32_t offset, unsigned, uint32_t& value)
{
    // What a read would see, without taking anything from the line or the FIFO.
    const int64_t t = now();
    const bool arrived = !lineIn_.empty() && (!paced_ || lineInFrontDueNs_ <= t);
    const bool rx = !rxFifo_.empty() || arrived;
    switch (offset) {
    case kStatus:
        value = (txReady(t) ? kTxReady : 0) | (rx ? kRxReady : 0) | (overflow_ ? kOverflow : 0);
        break;
    case kRxData:
        value = !rxFifo_.empty() ? rxFifo_.front().byte : arrived ? lineIn_.front() : 0;
        break;
    case kControl1: value = control1_; break;
    case kControl2: value = control2_; break;
    default: value = 0; break;
    }
    return true;
}

void Uart::write(uint32_t offset, unsigned, uint32_t value)
{
    switch (offset) {
    case kTxData: {
        idlePolls_ = 0;
        const int64_t t = now();
        startSending(t);
        noteSendingAccess(t);
        moveArrived(t);
        firmwareReads_ = false;
        int64_t due = 0;
        if (paced_) {
            txLineFreeNs_ = std::max(txLineFreeNs_, t - lagNs_) + currentByteNs();
            due = txLineFreeNs_;
        }
        pendingOut_.push_back({static_cast<uint8_t>(value), due});
        if (!paced_) flushOutput();
        break;
    }
    case kControl1:
        moveArrived(now());
        control1_ = static_cast<uint8_t>(value);
        break;
    case kControl2: control2_ = static_cast<uint8_t>(value); break;
    default: break;
    }
}

bool Uart::flushOutput()
{
    lineFull_ = false;
    if (pendingOut_.empty()) return false;
    const int64_t t = now();
    uint8_t chunk[256];
    while (!pendingOut_.empty()) {
        size_t n = 0;
        while (n < sizeof chunk && n < pendingOut_.size() && pendingOut_[n].dueNs <= t) {
            chunk[n] = pendingOut_[n].byte;
            ++n;
        }
        if (n == 0) break;
        size_t sent = line_.send(chunk, n);
        if (sent > 0) lastSentNs_ = t;
        pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + static_cast<long>(sent));
        lineFull_ = sent < n;
        if (lineFull_) break;
    }
    return !pendingOut_.empty();
}

bool Uart::outputDue() const
{
    return !pendingOut_.empty() && (!paced_ || pendingOut_.front().dueNs <= clock_());
}

Uart::Event Uart::nextEvent() const
{
    Event next;
    if (!paced_) return next;
    const int64_t t = clock_();
    auto consider = [&](int64_t at, bool precise) {
        // A byte that fell due after the firmware's last STATUS poll is an event now: skipping
        // it would leave the board waiting for host input that never comes (the host waits for
        // the answer to the frame that byte belongs to).
        at = std::max(at, t);
        if (next.atNs < 0 || at < next.atNs)
            next = {at, precise};
        else if (at == next.atNs)
            next.precise = next.precise || precise;
    };
    const size_t room = kRxFifoDepth - std::min<size_t>(rxFifo_.size(), kRxFifoDepth);
    // Only a firmware that reads waits for received bytes (for one that sends, what arrives
    // meanwhile is worked out at its next access). It is woken once the FIFO would be full or
    // the host's last byte so far has arrived, not for every byte: the bytes' times stay exact.
    if (firmwareReads_ && !lineIn_.empty() && room > 0) {
        const size_t batch = std::min(lineIn_.size(), room);
        consider(lineInFrontDueNs_ + static_cast<int64_t>(batch - 1) * currentByteNs(),
                 batch == lineIn_.size());
    }
    // The host waits for the last byte it is sent: one wake-up then delivers every byte due
    // (a firmware that reads meanwhile does not need the ones before).
    if (!pendingOut_.empty()) {
        if (firmwareReads_)
            consider(pendingOut_.back().dueNs, true);
        else
            consider(pendingOut_.front().dueNs, pendingOut_.size() == 1);
    }
    // A firmware waiting to send waits for the holding register, and is woken at once when
    // the register freed after its last poll (a flush reads the clock again): else it would
    // sleep until the host sends something, half-way through its answer.
    const int64_t holdingFree = txLineFreeNs_ - currentByteNs();
    if (!firmwareReads_ && (txWaiting_ || holdingFree > t)) consider(holdingFree, false);
    return next;
}

}  // namespace boardsim
