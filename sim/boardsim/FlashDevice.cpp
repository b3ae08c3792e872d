#include "sim/boardsim/FlashDevice.h"

#include <cstring>

namespace boardsim {

uint32_t FlashDevice::read(uint32_t offset, unsigned)
{
    switch (offset) {
    case kAddr: return addr_;
    case kData: return data_;
    case kStatus: return status_;
    default: return 0;
    }
}

void FlashDevice::write(uint32_t offset, unsigned, uint32_t value)
{
    switch (offset) {
    case kAddr: addr_ = value & (kSize - 1); break;
    case kData: data_ = value; break;
    case kCmd: command(value); break;
    default: break;
    }
}

void FlashDevice::command(uint32_t cmd)
{
    status_ = 0;
    switch (cmd) {
    case kCmdProgram: {
        uint32_t at = addr_ & ~3u;
        for (int i = 0; i < 4; ++i) array_[at + i] &= static_cast<uint8_t>(data_ >> (8 * i));
        ++programs_;
        break;
    }
    case kCmdEraseSector: {
        uint32_t sector = addr_ / kSectorSize;
        if (failingSectors_.count(sector)) {
            status_ = kStatusError;
            break;
        }
        std::memset(array_ + sector * kSectorSize, 0xFF, kSectorSize);
        ++sectorErases_;
        break;
    }
    case kCmdEraseChip:
        if (!failingSectors_.empty()) {
            status_ = kStatusError;
            break;
        }
        std::memset(array_, 0xFF, kSize);
        ++chipErases_;
        break;
    default: status_ = kStatusError; break;
    }
}

}  // namespace boardsim
