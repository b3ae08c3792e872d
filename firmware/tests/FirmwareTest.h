// Shared pieces of the firmware tests: the board addresses and a harness on a built image.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware/generated/FirmwareImages.h"
#include "sim/harness/FirmwareHarness.h"
#include "sim/harness/RegisterBank.h"

namespace fwtest {

constexpr uint32_t UARTA = 0xA1000000u;
constexpr uint32_t SRAM = 0x10000000u;
constexpr uint32_t TXDATA = 0x00, RXDATA = 0x04, CONTROL1 = 0x08, CONTROL2 = 0x0C, STATUS = 0x10;

inline fwsim::BusAccess rd(uint32_t a, unsigned w, uint32_t v) { return {a, w, v, false}; }
inline fwsim::BusAccess wr(uint32_t a, unsigned w, uint32_t v) { return {a, w, v, true}; }

inline std::ostream& operator<<(std::ostream& os, const fwsim::BusAccess& a)
{
    return os << (a.write ? "W" : "R") << a.width << " " << std::hex << a.address << "=" << a.value
              << std::dec;
}

// Fills [address, address + size) with byte.
inline void fill(fwsim::FirmwareHarness& h, uint32_t address, uint32_t size, uint8_t byte)
{
    std::vector<uint8_t> bytes(size, byte);
    h.machine().writeMemory(address, bytes.data(), size);
}

inline std::vector<uint8_t> bytesAt(fwsim::FirmwareHarness& h, uint32_t address, uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    h.machine().readMemory(address, bytes.data(), size);
    return bytes;
}

}  // namespace fwtest

namespace fwsim {
using fwtest::operator<<;
}
