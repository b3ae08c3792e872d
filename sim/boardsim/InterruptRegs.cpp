#include "sim/boardsim/InterruptRegs.h"

namespace boardsim {

namespace {
// Registers are 32-bit; a narrower access sees or changes only its own bytes.
uint32_t narrow(uint32_t value, uint32_t offset, unsigned width)
{
    value >>= (offset & 3u) * 8;
    return width >= 4 ? value : value & ((1u << (width * 8)) - 1);
}
uint32_t widen(uint32_t value, uint32_t offset, unsigned width)
{
    if (width >= 4) return value;
    return (value & ((1u << (width * 8)) - 1)) << ((offset & 3u) * 8);
}
}  // namespace

uint32_t InterruptController::read(uint32_t offset, unsigned width)
{
    uint32_t reg = offset & ~3u;
    if (reg >= 0x30) return 0;
    const Output& out = output_[reg / 0x18];
    uint32_t raw = sources_ | out.soft;
    uint32_t value = 0;
    switch (reg % 0x18) {
    case 0x00: value = out.soft; break;
    case 0x08: value = out.enabled; break;
    case 0x10: value = raw; break;
    case 0x14: value = raw & out.enabled; break;
    default: break;  // the clear registers read 0
    }
    return narrow(value, offset, width);
}

void InterruptController::write(uint32_t offset, unsigned width, uint32_t value)
{
    uint32_t reg = offset & ~3u;
    if (reg >= 0x30) return;
    Output& out = output_[reg / 0x18];
    uint32_t bits = widen(value, offset, width);
    switch (reg % 0x18) {
    case 0x00: out.soft |= bits; break;
    case 0x04: out.soft &= ~bits; break;
    case 0x08: out.enabled |= bits; break;
    case 0x0C: out.enabled &= ~bits; break;
    default: break;  // status registers are read-only
    }
}

uint32_t Nvic::read(uint32_t offset, unsigned width)
{
    switch (offset & ~3u) {
    case 0x100:
    case 0x180: return narrow(enabled_, offset, width);
    case 0x200:
    case 0x280: return narrow(pending_, offset, width);
    default: return 0;
    }
}

void Nvic::write(uint32_t offset, unsigned width, uint32_t value)
{
    uint32_t bits = widen(value, offset, width);
    switch (offset & ~3u) {
    case 0x100: enabled_ |= bits; break;
    case 0x180: enabled_ &= ~bits; break;
    case 0x200: pending_ |= bits; break;
    case 0x280: pending_ &= ~bits; break;
    default: break;
    }
}

}  // namespace boardsim
