// The board's 16 MiB NOR flash: the array, read directly by the core at FLASH_BASE, and its
// command interface at FLASHCTL_BASE (0x01000000), the registers the flash driver uses:
//   +0x00 ADDR    chip byte address of the next command (24 bits)
//   +0x04 DATA    word to program
//   +0x08 CMD     1 program word (ANDs DATA into the aligned word at ADDR: bits only clear),
//                 2 erase the 64 KiB sector holding ADDR, 3 erase the chip (erased bytes: FF)
//   +0x0C STATUS  bit 0 busy: set from a command until the time it takes on the part has
//                 passed (FlashTiming; none: commands complete at once); bit 1 the last
//                 command failed (unknown command, one given while busy, or an erase made to
//                 fail for a test)
// A command changes the array at once; the part is busy for its time by board time. The
// array itself is read-only to the core; a store into it is a fault.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/boardsim/BoardTime.h"
#include "sim/boardsim/PollWatch.h"
#include "sim/harness/Peripheral.h"

namespace boardsim {

// How long each command keeps the part busy, in nanoseconds.
struct FlashTiming {
    int64_t programNs = 0;
    int64_t sectorEraseNs = 0;
    int64_t chipEraseNs = 0;
    // A typical 128 Mbit parallel NOR part (datasheet typical values of the class): word
    // program 16 us, 64 KiB sector erase 300 ms, chip erase 40 s.
    static FlashTiming typical() { return {16'000, 300'000'000, 40'000'000'000}; }
    bool instant() const { return programNs == 0 && sectorEraseNs == 0 && chipEraseNs == 0; }
};

class FlashDevice : public fwsim::Peripheral {
public:
    static constexpr uint32_t kArrayBase = 0x00000000u;
    static constexpr uint32_t kSize = 0x01000000u;
    static constexpr uint32_t kSectorSize = 0x10000u;
    static constexpr uint32_t kControlBase = 0x01000000u;
    static constexpr uint32_t kControlSize = 0x1000u;
    static constexpr uint32_t kAddr = 0x00, kData = 0x04, kCmd = 0x08, kStatus = 0x0C;
    static constexpr uint32_t kCmdProgram = 1, kCmdEraseSector = 2, kCmdEraseChip = 3;
    static constexpr uint32_t kStatusBusy = 0x1, kStatusError = 0x2;

    // The array: kSize bytes owned by the caller (memory or a mapped file).
    FlashDevice(uint8_t* array, const BoardTime& time, PollWatch& polls,
                FlashTiming timing = FlashTiming{});

    uint32_t read(uint32_t offset, unsigned width) override;
    void write(uint32_t offset, unsigned width, uint32_t value) override;
    // The registers as they stand, without counting a poll.
    bool peek(uint32_t offset, unsigned width, uint32_t& value) override;

    uint8_t* array() { return array_; }
    const FlashTiming& timing() const { return timing_; }
    // Board time at which a firmware that found the part busy sees it ready (perhaps passed
    // already), or -1.
    int64_t firmwareEvent() const;

    // Makes erasing the sector holding address fail (status error, contents unchanged).
    void failEraseOfSector(uint32_t address) { failingSectors_.insert(address / kSectorSize); }
    // Makes erasing that sector never finish: busy for good, as a part that hangs.
    void hangEraseOfSector(uint32_t address) { hangingSectors_.insert(address / kSectorSize); }
    unsigned sectorErases() const { return sectorErases_; }
    unsigned chipErases() const { return chipErases_; }
    unsigned programs() const { return programs_; }

    // What the firmware saw of each command, when recorded: the board times of the command,
    // of the last STATUS read that found the part busy and of the first that found it ready.
    struct BusySpan {
        uint32_t command;
        int64_t startNs;
        int64_t lastBusyReadNs = -1;
        int64_t firstReadyReadNs = -1;
    };
    void recordBusySpans(bool on) { recording_ = on; }
    const std::vector<BusySpan>& busySpans() const { return spans_; }

private:
    void command(uint32_t cmd);
    bool busy(int64_t boardNow) const { return hanging_ || boardNow < doneNs_; }
    uint8_t* array_;
    const BoardTime& time_;
    PollWatch& polls_;
    FlashTiming timing_;
    uint32_t addr_ = 0, data_ = 0, status_ = 0;
    int64_t doneNs_ = 0;
    bool hanging_ = false;
    bool polledBusy_ = false;  // the firmware's last STATUS read found the part busy
    std::set<uint32_t> failingSectors_, hangingSectors_;
    unsigned sectorErases_ = 0, chipErases_ = 0, programs_ = 0;
    bool recording_ = false;
    std::vector<BusySpan> spans_;
};

}  // namespace boardsim
