// The board's UART (UARTA_BASE): TXDATA, RXDATA, CONTROL1, CONTROL2 and STATUS with TXREADY and
// RXREADY, connected to a HostLine.
//
// Unpaced, a byte written to TXDATA goes to the line at once and TXREADY stays set unless the
// line is full; received bytes are ready as soon as the host has sent them. Paced, both
// directions move at the line rate of 57600 baud 8N1, one byte every 10 bit times.
//
// Idle detection: firmware waiting for the UART spins on STATUS. After a few STATUS reads in a
// row that find nothing to do, the model asks the machine to stop, so that the caller can wait
// for the line (nextEventNs tells until when) instead of spinning the host's core.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "HostLine.h"
#include "Machine.h"
#include "Peripheral.h"

namespace boardsim {

class Uart : public fwsim::Peripheral {
public:
    static constexpr uint32_t kBase = 0xA1000000u;
    static constexpr uint32_t kSize = 0x1000u;
    static constexpr uint32_t kTxData = 0x00, kRxData = 0x04, kControl1 = 0x08, kControl2 = 0x0C,
                              kStatus = 0x10;
    static constexpr uint32_t kTxReady = 0x01, kRxReady = 0x02;
    static constexpr int64_t kByteNs = 10 * 1000000000LL / 57600;  // 10 bit times
    // STATUS reads in a row without progress that count as waiting.
    static constexpr unsigned kIdlePolls = 3;
    // Bytes held for a full line before TXREADY drops.
    static constexpr size_t kMaxPendingOutput = 64 * 1024;

    using Clock = std::function<int64_t()>;  // monotonic nanoseconds

    Uart(fwsim::Machine &machine, HostLine &line, bool paced, Clock clock = {});

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, unsigned width, uint32_t value) override;
    // The registers as they stand, without taking input from the line or counting a poll.
    bool peek(uint32_t offset, unsigned width, uint32_t &value) override;

    // Whether the machine was last stopped because the firmware waits on the UART.
    bool waiting() const { return waiting_; }
    void clearWaiting() { waiting_ = false; }
    // When something the firmware may be waiting for happens next (a paced byte completes), or
    // -1 when only new input from the host can change anything.
    int64_t nextEventNs() const;
    // Pushes bytes that are due to the line; true while some are still held back.
    bool flushOutput();
    bool outputPending() const { return !pendingOut_.empty(); }
    // A byte is due on the line and waits only for the host side to take it (a full pty).
    bool outputDue() const;

    uint8_t control1() const { return control1_; }
    uint8_t control2() const { return control2_; }

private:
    struct TimedByte {
        uint8_t byte;
        int64_t dueNs;
    };
    void takeInput();
    bool rxReady(int64_t now) const;
    bool txReady(int64_t now) const;
    void noteStatusPoll(bool nothingToDo);

    fwsim::Machine &machine_;
    HostLine &line_;
    bool paced_;
    Clock clock_;
    std::deque<TimedByte> rx_;
    std::deque<TimedByte> pendingOut_;
    int64_t lastRxDue_ = 0;
    int64_t txLineFreeNs_ = 0;
    uint8_t control1_ = 0, control2_ = 0;
    unsigned idlePolls_ = 0;
    bool waiting_ = false;
    std::vector<uint8_t> scratch_;
};

}  // namespace boardsim
