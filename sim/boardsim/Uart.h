// The board's UART (UARTA_BASE): TXDATA, RXDATA, CONTROL1 (baud value), CONTROL2 and STATUS
// with TXREADY, RXREADY and OVERFLOW, connected to a HostLine.
//
// Receiving: bytes the host sent are taken from the line (at most kLineInputLimit at a time,
// the rest stays in the terminal, so the host's writes block as on a line with flow control)
// and move into a receive FIFO of kRxFifoDepth bytes, from which RXDATA reads. Paced, each
// byte reaches the FIFO one byte time after the one before it; a byte that arrives while the
// FIFO is full and the firmware is busy with something else than reading (sending, say) is
// lost and sets OVERFLOW, which the next STATUS read reports and clears. While the firmware
// reads the receiver nothing is lost, even when boardsim itself was late: every byte that is
// due is delivered. Unpaced, bytes are ready as soon as the host has sent them and held on the
// line while the FIFO is full.
//
// Sending: unpaced, a byte written to TXDATA goes to the line at once and TXREADY stays set
// unless the line is full (the terminal refuses bytes because nobody reads it); paced, bytes
// leave one byte time apart, with one byte shifting out and one in the holding register, and
// what the firmware sends in a row reaches the terminal in one write once it is due (when the
// firmware turns to reading, has to wait, or has kTxBurstBytes waiting).
//
// The firmware's clock: when boardsim got a received byte or a free holding register to the
// firmware late, and while the firmware works on an answer (emulator time, not board time:
// the agent's instruction counts are measured apart), the firmware's clock runs behind
// boardsim's. Its answer is timed from the firmware's clock, as on a board that never sleeps,
// and a byte that has arrived only by boardsim's clock is not lost to a full FIFO.
//
// Line rate (paced): the UART divides the 22 MHz clock by 16 x (baud value + 1); the line
// runs at the standard rate that division is meant for (23: 57600, 11: 115200, 5: 230400,
// 2: 460800 baud), 8N1, 10 bit times a byte. A byte already on the line keeps the rate it
// started with. Until the firmware programs CONTROL1 the line runs at 57600.
//
// Idle detection: firmware waiting for the UART spins on STATUS. After a few STATUS reads in a
// row that find nothing to do, the model asks the machine to stop, so that the caller can wait
// for the line (nextEvent tells until when) instead of spinning the host's core.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/boardsim/HostLine.h"
#include "sim/harness/Machine.h"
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
    // STATUS reads in a row without progress that count as waiting.
    static constexpr unsigned kIdlePolls = 3;
    // Paced: bytes sent in a row that are held for one write to the terminal at most.
    static constexpr size_t kTxBurstBytes = 16;
    // Bytes held for a full line before TXREADY drops.
    static constexpr size_t kMaxPendingOutput = 64 * 1024;

    // The line rate in baud for a baud value, and the time of one byte (10 bit times) on it.
    static uint32_t lineBaud(uint8_t baudValue);
    static int64_t byteNs(uint8_t baudValue);

    using Clock = std::function<int64_t()>;  // monotonic nanoseconds
    // The machine's monotonic clock in nanoseconds: a paced line's clock unless a test gives
    // its own.
    static int64_t steadyNs();

    Uart(fwsim::Machine& machine, HostLine& line, bool paced, Clock clock = {});

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, unsigned width, uint32_t value) override;
    // The registers as they stand, without taking input from the line or counting a poll.
    bool peek(uint32_t offset, unsigned width, uint32_t& value) override;

    // Whether the machine was last stopped because the firmware waits on the UART.
    bool waiting() const { return waiting_; }
    void clearWaiting() { waiting_ = false; }

    // What the firmware may be waiting for next on a paced line: a byte reaching the FIFO (for
    // a firmware reading, when the FIFO would fill or the last byte the host sent so far
    // arrives), a byte due to the host, the holding register freeing. atNs -1: only the host
    // can change anything. precise: a frame's last byte, whose lateness the host would see.
    struct Event {
        int64_t atNs = -1;
        bool precise = false;
    };
    Event nextEvent() const;
    int64_t nextEventNs() const { return nextEvent().atNs; }
    // Pushes bytes that are due to the line; true while some are still held back.
    bool flushOutput();
    bool outputPending() const { return !pendingOut_.empty(); }
    // A byte is due on the line and waits only for the host side to take it (a full pty).
    bool outputDue() const;
    // The UART takes more of the host's bytes at its next access (else the caller need not
    // watch the line for them).
    bool wantsInput() const { return lineIn_.size() <= kLineInputLimit / 2; }

    uint8_t control1() const { return control1_; }
    uint8_t control2() const { return control2_; }
    // When a byte last went to the host (paced), or -1.
    int64_t lastSentNs() const { return lastSentNs_; }
    // Nothing on its way in either direction.
    bool lineQuiet() const { return lineIn_.empty() && pendingOut_.empty(); }
    // Bytes lost to a full receive FIFO since the start.
    uint64_t overruns() const { return overruns_; }

private:
    void takeInput(int64_t now);
    void moveArrived(int64_t now);
    bool txReady(int64_t now) const;
    void startSending(int64_t now);
    void noteSendingAccess(int64_t now);
    void noteStatusPoll(bool nothingToDo);
    int64_t now() const { return paced_ ? clock_() : 0; }
    int64_t currentByteNs() const { return byteNs(control1_); }

    fwsim::Machine& machine_;
    HostLine& line_;
    bool paced_;
    Clock clock_;
    std::deque<uint8_t> lineIn_;    // taken from the host, on its way to the FIFO
    int64_t lineInFrontDueNs_ = 0;  // paced: when lineIn_.front() reaches the FIFO
    struct TimedByte {
        uint8_t byte;
        int64_t dueNs;
    };
    std::deque<TimedByte> rxFifo_;  // with the time each byte arrived
    bool firmwareReads_ = true;     // the firmware's last UART access was on the receive side
    bool overflow_ = false;
    uint64_t overruns_ = 0;
    // How far boardsim's clock is ahead of the firmware's: by how much later than its arrival
    // the firmware got the byte it read last, or the holding register it waited for (boardsim
    // woke late), and the time its work on an answer took in the emulator; 0 once the
    // firmware waits for a byte. What the firmware sends in answer is timed from the
    // firmware's clock, so that boardsim's lateness does not add to the answer's.
    int64_t lagNs_ = 0;
    // The firmware read a byte and has not waited for the next since (it works on an answer);
    // when that byte arrived.
    bool answering_ = false;
    int64_t lastReadDueNs_ = 0;
    bool txWaiting_ = false;  // the firmware's last transmit poll found the holding register full
    // While the firmware sends: boardsim's stalls between its accesses (gaps beyond kStallNs)
    // since the last byte it read, which no received byte is lost for; the latest access.
    static constexpr int64_t kStallNs = 50'000;
    int64_t stalledNs_ = 0;
    int64_t lastAccessNs_ = 0;
    std::deque<TimedByte> pendingOut_;
    int64_t txLineFreeNs_ = 0;
    int64_t lastSentNs_ = -1;
    // The terminal refused bytes at the last try: the line is full (its reader does not read),
    // and TXREADY stays low until it takes them, as with a modem's flow control.
    bool lineFull_ = false;
    uint8_t control1_ = kResetBaudValue, control2_ = 0;
    unsigned idlePolls_ = 0;
    bool waiting_ = false;
    std::vector<uint8_t> scratch_;
};

}  // namespace boardsim
