// A memory-mapped device of the emulated board, registered with Machine::mapPeripheral for an
// address range. Offsets are from the start of that range; width is 1, 2 or 4 bytes.
#pragma once

#include <cstdint>

namespace fwsim {

class Peripheral {
public:
    virtual ~Peripheral() = default;
    virtual uint32_t read(uint32_t offset, unsigned width) = 0;
    virtual void write(uint32_t offset, unsigned width, uint32_t value) = 0;
    // What a read would return, for a debugger, without the read's side effects (a received
    // byte taken, a status poll counted); false when the device cannot tell it without them.
    virtual bool peek(uint32_t offset, unsigned width, uint32_t& value)
    {
        (void)offset, (void)width, (void)value;
        return false;
    }
};

}  // namespace fwsim
