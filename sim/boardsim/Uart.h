// The board's UART (UARTA_BASE): TXDATA, RXDATA, CONTROL1 (baud value), CONTROL2 and STATUS
// with TXREADY, RXREADY and OVERFLOW, connected to a HostLine.
//
// Receiving: bytes the host sent are taken from the line (at most kLineInputLimit at a time,
// the rest stays in the terminal, so the host's writes block as on a line with flow control)
// and move into a receive FIFO of kRxFifoDepth bytes, from which RXDATA reads. Paced, each
// byte reaches the FIFO one byte time after the one before it (host time of the first: when
// boardsim took it from the terminal), and what reaches a full FIFO is lost and sets
// OVERFLOW, which the next STATUS read reports and clears. The FIFO is worked out by board
// time, the firmware's own (BoardTime.h): a firmware that reads fast enough never loses a
// byte, one busy elsewhere for longer than the FIFO lasts does, and boardsim running late
// loses nothing. A byte boardsim took from the terminal only after the firmware's time had
// passed its arrival (the board ran ahead of the host) is never lost: it waits on the line,
// and while such bytes fill the FIFO the bytes behind them wait too.
// Unpaced, bytes are ready as soon as the host has sent them and held on the line while the
// FIFO is full.
//
// Sending: unpaced, a byte written to TXDATA goes to the line at once and TXREADY stays set
// unless the line is full (the terminal refuses bytes because nobody reads it); paced, bytes
// leave one byte time apart by board time, one shifting out and one in the holding register,
// and are handed to the terminal by host time once they are due, in bursts (kTxBurstBytes,
// or all that are due when the board waits). With an adapter latency (a USB serial adapter's
// latency timer) the host gets what is due only in packets of kAdapterPacketBytes, or when
// the oldest byte has waited the latency.
//
// Line rate (paced): the UART divides the 22 MHz clock by 16 x (baud value + 1); the line
// runs at the standard rate that division is meant for (23: 57600, 11: 115200, 5: 230400,
// 2: 460800 baud), 8N1, 10 bit times a byte. A byte already on the line keeps the rate it
// started with. Until the firmware programs CONTROL1 the line runs at 57600.
//
// Waiting: STATUS reads that find nothing to do go to the PollWatch; firmwareEvent() tells
// the board when what the firmware waits for happens (a known byte arriving, the holding
// register freeing), hostEvent() when bytes are next due for the host.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sim/boardsim/BoardTime.h"
#include "sim/boardsim/HostLine.h"
#include "sim/boardsim/PollWatch.h"
#include "sim/harness/Peripheral.h"

namespace boardsim {

class Uart : public fwsim::Peripheral {
public:
    static constexpr uint32_t kBase = 0xA1000000u;
    static constexpr uint32_t kSize = 0x1000u;
    static constexpr uint32_t kTxData = 0x00, kRxData = 0x04, kControl1 = 0x08, kControl2 = 0x0C,
                              kStatus = 0x10;
    static constexpr uint32_t kTxReady = 0x01, kRxReady = 0x02, kOverflow = 0x08;
    static constexpr uint32_t kClockHz = 22000000u;
    // The baud value the line runs at until the firmware programs one (57600 baud).
    static constexpr uint8_t kResetBaudValue = 23;
    static constexpr unsigned kRxFifoDepth = 16;
    // Bytes taken from the host that have not yet reached the FIFO.
    static constexpr size_t kLineInputLimit = 4096;
    // Paced: bytes due to the host that are handed over together at most.
    static constexpr size_t kTxBurstBytes = 16;
    // Bytes held for a full line before TXREADY drops.
    static constexpr size_t kMaxPendingOutput = 64 * 1024;
    // A USB serial adapter's packet: it sends at once what fills one.
    static constexpr size_t kAdapterPacketBytes = 62;

    // The line rate in baud for a baud value, and the time of one byte (10 bit times) on it.
    static uint32_t lineBaud(uint8_t baudValue);
    static int64_t byteNs(uint8_t baudValue);

    Uart(HostLine& line, bool paced, const BoardTime& time, PollWatch& polls);

    // Board-to-host bytes reach the host in packets or after this latency (0: as they are due).
    void setAdapterLatency(int64_t ns) { adapterLatencyNs_ = ns; }

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, unsigned width, uint32_t value) override;
    // The registers as they stand, without taking input from the line or counting a poll.
    bool peek(uint32_t offset, unsigned width, uint32_t& value) override;

    // Board time of what a waiting firmware waits for here: the next received byte it knows
    // of (after its last receive poll found none), or the holding register freeing (after its
    // last transmit poll found it full); -1 when only the host can change anything.
    int64_t firmwareEvent() const;
    // Host time at which bytes are next to be handed to the host, and whether the host waits
    // for exactly that byte (the last of an answer while the firmware turned to reading).
    struct HostEvent {
        int64_t atNs = -1;
        bool precise = false;
    };
    HostEvent hostEvent() const;
    // Hands over what is due by host time; true while some are still held back.
    bool flushOutput();
    bool outputPending() const { return !pendingOut_.empty(); }
    // A byte is due for the host and waits only for the host side to take it (a full pty).
    bool outputDue() const;
    // The UART takes more of the host's bytes at its next access (else the caller need not
    // watch the line for them).
    bool wantsInput() const { return lineIn_.size() <= kLineInputLimit / 2; }

    uint8_t control1() const { return control1_; }
    uint8_t control2() const { return control2_; }
    // When a byte last went to the host (paced, host time), or -1.
    int64_t lastSentNs() const { return lastSentNs_; }
    // Nothing on its way in either direction.
    bool lineQuiet() const { return lineIn_.empty() && pendingOut_.empty(); }
    // Bytes lost to a full receive FIFO since the start.
    uint64_t overruns() const { return overruns_; }

private:
    void takeInput();
    void moveArrived(int64_t boardNow);
    bool txReady(int64_t boardNow) const;
    size_t deliverable(int64_t hostNow) const;
    int64_t currentByteNs() const { return byteNs(control1_); }

    HostLine& line_;
    bool paced_;
    const BoardTime& time_;
    PollWatch& polls_;
    std::deque<uint8_t> lineIn_;    // taken from the host, on its way to the FIFO
    uint32_t lineInHostBaud_ = 0;   // the rate the host sent them at (0: not known)
    int64_t lineInFrontDueNs_ = 0;  // paced: when lineIn_.front() reaches the FIFO
    int64_t lastInDueNs_ = 0;       // when the last byte that left lineIn_ arrived
    // Bytes due at or before this board time were taken from the terminal after the board's
    // time had passed them: they wait for room instead of being lost.
    int64_t heldUntilNs_ = 0;
    struct ReceivedByte {
        uint8_t byte;
        bool late;  // the board learnt of it after its arrival
    };
    std::deque<ReceivedByte> rxFifo_;
    size_t lateInFifo_ = 0;
    bool overflow_ = false;
    uint64_t overruns_ = 0;
    bool rxWaiting_ = false;     // the last receive poll found the FIFO empty
    bool txWaiting_ = false;     // the last transmit poll found the holding register full
    bool firmwareReads_ = true;  // the firmware's last UART access was on the receive side
    struct TimedByte {
        uint8_t byte;
        int64_t dueNs;      // board time its last bit leaves the line
        uint8_t baudValue;  // the rate it was sent at
    };
    std::deque<TimedByte> pendingOut_;
    int64_t txLineFreeNs_ = 0;
    int64_t lastSentNs_ = -1;
    int64_t adapterLatencyNs_ = 0;
    // The terminal refused bytes at the last try: the line is full (its reader does not read),
    // and TXREADY stays low until it takes them, as with a modem's flow control.
    bool lineFull_ = false;
    uint8_t control1_ = kResetBaudValue, control2_ = 0;
    std::vector<uint8_t> scratch_;
};

}  // namespace boardsim
