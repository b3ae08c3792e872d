#include "sim/boardsim/Uart.h"

#include <algorithm>
#include <cstdlib>

#include "sim/boardsim/LineRates.h"

namespace boardsim {

namespace {
constexpr uint32_t kStandardRates[] = {1200,  2400,   4800,   9600,   19200, 38400,
                                       57600, 115200, 230400, 460800, 921600};
}  // namespace

uint32_t Uart::lineBaud(uint8_t baudValue)
{
    const uint32_t divided = kClockHz / (16u * (baudValue + 1u));
    // A UART receiver tolerates a few percent; the host's adapter runs at the standard rate.
    for (uint32_t rate : kStandardRates)
        if (std::abs(static_cast<int64_t>(rate) - divided) * 50 <= rate) return rate;
    return divided;
}

int64_t Uart::byteNs(uint8_t baudValue) { return 10 * 1000000000LL / lineBaud(baudValue); }

Uart::Uart(HostLine& line, bool paced, const BoardTime& time, PollWatch& polls)
    : line_(line), paced_(paced), time_(time), polls_(polls)
{}

void Uart::takeInput()
{
    // Only when there is room: what the host sends beyond that waits in the terminal.
    if (!wantsInput()) return;
    scratch_.clear();
    line_.receive(scratch_, kLineInputLimit - lineIn_.size());
    if (scratch_.empty()) return;
    // The rate the host sends at, for the receiver to read them by as they arrive (paced:
    // unpaced, bytes take no time on the line, so they have no rate).
    if (paced_) lineInHostBaud_ = line_.hostBaud();
    if (paced_) {
        // Bytes follow each other on the line; a byte that finds the line idle starts when
        // boardsim took it from the terminal.
        if (lineIn_.empty())
            lineInFrontDueNs_ = std::max(time_.hostNs(), lastInDueNs_) + currentByteNs();
        // What had arrived before the board's present, the board learns of only now.
        heldUntilNs_ = std::max(heldUntilNs_, time_.boardNs());
    }
    lineIn_.insert(lineIn_.end(), scratch_.begin(), scratch_.end());
}

void Uart::moveArrived(int64_t boardNow)
{
    while (!lineIn_.empty() && (!paced_ || lineInFrontDueNs_ <= boardNow)) {
        const bool late = paced_ && lineInFrontDueNs_ <= heldUntilNs_;
        if (rxFifo_.size() >= kRxFifoDepth) {
            // Unpaced, the line simply waits; so does a byte the board learnt of late, and a
            // byte that finds the FIFO full of such bytes (on the board they would long have
            // been read). What waits so is late itself when it gets in: on the board it would
            // have found room as those were read, and must not be lost for arriving after them.
            if (!paced_ || late || lateInFifo_ > 0) {
                if (paced_) heldUntilNs_ = std::max(heldUntilNs_, boardNow);
                return;
            }
            overflow_ = true;
            ++overruns_;
        } else if (!paced_ || ratesMatch(lineInHostBaud_, lineBaud(control1_))) {
            rxFifo_.push_back({lineIn_.front(), late});
            if (late) ++lateInFifo_;
        } else {
            // Sent at a rate other than the UART's: what its receiver makes of the byte, as
            // much as the FIFO takes.
            for (uint8_t garbage :
                 receivedAtRate(&lineIn_.front(), 1, lineInHostBaud_, lineBaud(control1_))) {
                if (rxFifo_.size() >= kRxFifoDepth) {
                    overflow_ = true;
                    break;
                }
                rxFifo_.push_back({garbage, late});
                if (late) ++lateInFifo_;
            }
        }
        lastInDueNs_ = lineInFrontDueNs_;
        lineIn_.pop_front();
        if (paced_ && !lineIn_.empty()) lineInFrontDueNs_ += currentByteNs();
    }
}

bool Uart::txReady(int64_t boardNow) const
{
    if (lineFull_ || pendingOut_.size() >= kMaxPendingOutput) return false;
    // The holding register frees when the byte before starts shifting out.
    return !paced_ || boardNow >= txLineFreeNs_ - currentByteNs();
}

size_t Uart::deliverable(int64_t hostNow) const
{
    if (!paced_) return pendingOut_.size();
    const auto end = std::upper_bound(pendingOut_.begin(), pendingOut_.end(), hostNow,
                                      [](int64_t at, const TimedByte& b) { return at < b.dueNs; });
    const size_t due = static_cast<size_t>(end - pendingOut_.begin());
    if (adapterLatencyNs_ <= 0 || due == 0) return due;
    // The adapter sends whole packets at once and the rest when its timer runs out.
    if (hostNow >= pendingOut_.front().dueNs + adapterLatencyNs_) return due;
    return due - due % kAdapterPacketBytes;
}

uint32_t Uart::read(uint32_t offset, unsigned width)
{
    switch (offset) {
    case kStatus: {
        const int64_t t = paced_ ? time_.boardNs() : 0;
        moveArrived(t);
        takeInput();
        moveArrived(t);
        // A byte read polls for transmit, a word read for reception.
        const bool receivePoll = width != 1;
        firmwareReads_ = receivePoll;
        // What is due goes to the host in bursts: every write wakes the host's side (and a
        // kernel worker in between), which costs this process its core for a while each time.
        if (!paced_ || lineFull_ || deliverable(time_.hostNs()) >= kTxBurstBytes) flushOutput();
        const bool rx = !rxFifo_.empty(), tx = txReady(t);
        if (receivePoll)
            rxWaiting_ = !rx;
        else
            txWaiting_ = !tx;
        uint32_t status = (tx ? kTxReady : 0) | (rx ? kRxReady : 0) | (overflow_ ? kOverflow : 0);
        overflow_ = false;
        if (receivePoll ? !rx : !tx)
            polls_.nothingToDo();
        else
            polls_.progress();
        return status;
    }
    case kRxData: {
        polls_.progress();
        const int64_t t = paced_ ? time_.boardNs() : 0;
        moveArrived(t);
        firmwareReads_ = true;
        if (rxFifo_.empty()) return 0;
        const ReceivedByte b = rxFifo_.front();
        rxFifo_.pop_front();
        if (b.late) --lateInFifo_;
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
    const int64_t t = paced_ ? time_.boardNs() : 0;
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
        polls_.progress();
        const int64_t t = paced_ ? time_.boardNs() : 0;
        moveArrived(t);
        firmwareReads_ = false;
        txWaiting_ = false;
        int64_t due = 0;
        if (paced_) {
            txLineFreeNs_ = std::max(txLineFreeNs_, t) + currentByteNs();
            due = txLineFreeNs_;
        }
        pendingOut_.push_back({static_cast<uint8_t>(value), due, control1_});
        if (!paced_ || deliverable(time_.hostNs()) >= kTxBurstBytes) flushOutput();
        break;
    }
    case kControl1:
        moveArrived(paced_ ? time_.boardNs() : 0);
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
    const int64_t host = paced_ ? time_.hostNs() : 0;
    size_t n = deliverable(host);
    uint8_t chunk[256];
    const uint32_t hostBaud = line_.hostBaud();
    while (n > 0) {
        // A run of bytes sent at one rate.
        size_t count = 0;
        const uint8_t rate = pendingOut_.front().baudValue;
        while (count < std::min(n, sizeof chunk) && pendingOut_[count].baudValue == rate) {
            chunk[count] = pendingOut_[count].byte;
            ++count;
        }
        size_t sent;
        if (!paced_ || ratesMatch(lineBaud(rate), hostBaud)) {
            sent = line_.send(chunk, count);
        } else {
            // The host's receiver at its own rate makes garbage of them, all of which goes.
            const std::vector<uint8_t> garbage =
                receivedAtRate(chunk, count, lineBaud(rate), hostBaud);
            if (!garbage.empty()) (void)line_.send(garbage.data(), garbage.size());
            sent = count;
        }
        if (sent > 0) lastSentNs_ = host;
        pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + static_cast<long>(sent));
        n -= sent;
        lineFull_ = sent < count;
        if (lineFull_) break;
    }
    return !pendingOut_.empty();
}

bool Uart::outputDue() const
{
    return !pendingOut_.empty() && deliverable(paced_ ? time_.hostNs() : 0) > 0;
}

int64_t Uart::firmwareEvent() const
{
    if (!paced_) return -1;
    int64_t at = -1;
    // A known byte still on its way (the host's bytes in the terminal are not known yet).
    if (rxWaiting_ && !lineIn_.empty() && rxFifo_.size() < kRxFifoDepth) at = lineInFrontDueNs_;
    if (txWaiting_ && !lineFull_ && pendingOut_.size() < kMaxPendingOutput) {
        const int64_t holdingFree = txLineFreeNs_ - currentByteNs();
        at = at < 0 ? holdingFree : std::min(at, holdingFree);
    }
    return at;
}

Uart::HostEvent Uart::hostEvent() const
{
    HostEvent next;
    if (!paced_ || pendingOut_.empty()) return next;
    const size_t n = pendingOut_.size();
    const int64_t last = pendingOut_.back().dueNs;
    if (adapterLatencyNs_ > 0) {
        // A packet's worth, or the oldest byte's latency.
        next.atNs = pendingOut_.front().dueNs + adapterLatencyNs_;
        if (n >= kAdapterPacketBytes)
            next.atNs = std::min(next.atNs, pendingOut_[kAdapterPacketBytes - 1].dueNs);
        next.precise = firmwareReads_;
        return next;
    }
    // The host waits for the last byte sent so far when the firmware has turned to reading;
    // while it goes on sending, a burst's worth is worth a hand-over.
    next.atNs = last;
    next.precise = firmwareReads_;
    if (n > kTxBurstBytes && pendingOut_[kTxBurstBytes - 1].dueNs < last) {
        next.atNs = pendingOut_[kTxBurstBytes - 1].dueNs;
        next.precise = false;
    }
    return next;
}

}  // namespace boardsim
