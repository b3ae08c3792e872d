// The board's 16 MiB NOR flash: the array, read directly by the core at FLASH_BASE, and its
// command interface at FLASHCTL_BASE (0x01000000), the registers the flash driver uses:
//   +0x00 ADDR    chip byte address of the next command (24 bits)
//   +0x04 DATA    word to program
//   +0x08 CMD     1 program word (ANDs DATA into the aligned word at ADDR: bits only clear),
//                 2 erase the 64 KiB sector holding ADDR, 3 erase the chip (erased bytes: FF)
//   +0x0C STATUS  bit 0 busy (never set: commands complete at once), bit 1 the last command
//                 failed (unknown command, or an erase made to fail for a test)
// The array itself is read-only to the core; a store into it is a fault.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "sim/harness/Peripheral.h"

namespace boardsim {

class FlashDevice : public fwsim::Peripheral {
public:
    static constexpr uint32_t kArrayBase = 0x00000000u;
    static constexpr uint32_t kSize = 0x01000000u;
    static constexpr uint32_t kSectorSize = 0x10000u;
    static constexpr uint32_t kControlBase = 0x01000000u;
    static constexpr uint32_t kControlSize = 0x1000u;
    static constexpr uint32_t kAddr = 0x00, kData = 0x04, kCmd = 0x08, kStatus = 0x0C;
    static constexpr uint32_t kCmdProgram = 1, kCmdEraseSector = 2, kCmdEraseChip = 3;
    static constexpr uint32_t kStatusError = 0x2;

    // The array: kSize bytes owned by the caller (memory or a mapped file).
    explicit FlashDevice(uint8_t* array) : array_(array) {}

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, unsigned width, uint32_t value) override;
    // Reads have no side effects.
    bool peek(uint32_t offset, unsigned width, uint32_t& value) override
    {
        value = read(offset, width);
        return true;
    }

    uint8_t* array() { return array_; }
    // Makes erasing the sector holding address fail (status error, contents unchanged).
    void failEraseOfSector(uint32_t address) { failingSectors_.insert(address / kSectorSize); }
    unsigned sectorErases() const { return sectorErases_; }
    unsigned chipErases() const { return chipErases_; }
    unsigned programs() const { return programs_; }

private:
    void command(uint32_t cmd);
    uint8_t* array_;
    uint32_t addr_ = 0, data_ = 0, status_ = 0;
    std::set<uint32_t> failingSectors_;
    unsigned sectorErases_ = 0, chipErases_ = 0, programs_ = 0;
};

}  // namespace boardsim
