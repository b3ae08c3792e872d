// Calls one routine of a firmware image in the emulator, the way a test needs it: the image is
// loaded into the board's memories, the routine gets up to four arguments in r0-r3, runs with
// the image's stack until it returns to a magic address, and every bus access it made is
// recorded. Peripherals are plugged in through machine().mapPeripheral; the UART, flash and
// other models of the emulated board can be used as well as a RegisterBank script.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "sim/harness/ElfImage.h"
#include "sim/harness/Machine.h"

namespace fwsim {

// The board's memories as the harness maps them.
constexpr uint32_t kSramBase = 0x10000000u, kSramSize = 0x01000000u;
constexpr uint32_t kNvmBase = 0x20000000u, kNvmSize = 0x00100000u;
// Return address given to called routines; the harness stops when the PC gets there.
constexpr uint32_t kMagicReturn = 0x3FFFF000u;

struct CallResult {
    StopReason reason = StopReason::Faulted;
    uint32_t value = 0;         // r0 on return
    uint64_t instructions = 0;  // executed by this call
    bool returned() const { return reason == StopReason::Returned; }
};

class FirmwareHarness {
public:
    // Loads the ELF image; ok() tells whether that worked, error() why not.
    explicit FirmwareHarness(const std::string& elfPath);

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    Machine& machine() { return machine_; }
    const ElfImage& image() const { return image_; }

    // Address of a symbol; a missing symbol is reported through error() and gives 0.
    uint32_t symbol(const std::string& name);

    // Calls routine(args...) with recording on; previous records are cleared first.
    CallResult call(const std::string& routine, std::initializer_list<uint32_t> args = {},
                    uint64_t maxInstructions = 50'000'000);

    // Bus accesses of the last call, all or within [base, base + size).
    const std::vector<BusAccess>& accesses() const { return machine_.accesses(); }
    std::vector<BusAccess> accessesIn(uint32_t base, uint32_t size) const
    {
        return machine_.accessesIn(base, size);
    }

    uint32_t read32(uint32_t address) { return machine_.read32(address); }
    void write32(uint32_t address, uint32_t value) { machine_.write32(address, value); }
    uint32_t readSymbol32(const std::string& name, unsigned index = 0)
    {
        return machine_.read32(symbol(name) + 4 * index);
    }
    void writeSymbol32(const std::string& name, uint32_t value, unsigned index = 0)
    {
        machine_.write32(symbol(name) + 4 * index, value);
    }

private:
    Machine machine_;
    ElfImage image_;
    uint32_t stackTop_ = kNvmBase + kNvmSize;
    bool ok_ = false;
    std::string error_;
};

}  // namespace fwsim
