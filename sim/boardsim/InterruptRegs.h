// Register models of the board's interrupt controller (IRQ_BASE) and of the core's NVIC
// enable and pending registers. They keep the state the firmware reads and writes; they do
// not deliver interrupts to the core.
#pragma once

#include <cstdint>

#include "sim/harness/Peripheral.h"

namespace boardsim {

// Two blocks of six registers, FIQ at 0x00 and IRQ at 0x18: soft interrupt set and clear,
// enable (1 bits enable) and enable-clear (1 bits disable), raw and masked status.
// Raw status = source lines | soft interrupts; masked status = raw & enabled.
class InterruptController : public fwsim::Peripheral {
public:
    static constexpr uint32_t kBase = 0xA3000000u;
    static constexpr uint32_t kSize = 0x1000u;

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, unsigned width, uint32_t value) override;
    bool peek(uint32_t offset, unsigned width, uint32_t& value) override
    {
        value = read(offset, width);  // reads have no side effects
        return true;
    }

    void setSourceLines(uint32_t lines) { sources_ = lines; }
    uint32_t irqEnabled() const { return output_[1].enabled; }
    uint32_t fiqEnabled() const { return output_[0].enabled; }
    uint32_t irqStatus() const { return (sources_ | output_[1].soft) & output_[1].enabled; }

private:
    struct Output {
        uint32_t soft = 0;
        uint32_t enabled = 0;
    };
    Output output_[2];  // FIQ, IRQ
    uint32_t sources_ = 0;
};

// NVIC registers at 0xE000E000: set-enable 0x100, clear-enable 0x180, set-pending 0x200,
// clear-pending 0x280; each acts only on the 1 bits written and reads back the current bits.
class Nvic : public fwsim::Peripheral {
public:
    static constexpr uint32_t kBase = 0xE000E000u;
    static constexpr uint32_t kSize = 0x1000u;

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, unsigned width, uint32_t value) override;
    bool peek(uint32_t offset, unsigned width, uint32_t& value) override
    {
        value = read(offset, width);  // reads have no side effects
        return true;
    }

    uint32_t enabled() const { return enabled_; }
    uint32_t pending() const { return pending_; }
    void setPending(uint32_t lines) { pending_ |= lines; }

private:
    uint32_t enabled_ = 0;
    uint32_t pending_ = 0;
};

}  // namespace boardsim
