#include "sim/boardsim/FlashDevice.h"

#include <cstring>

namespace boardsim {

FlashDevice::FlashDevice(uint8_t* array, const BoardTime& time, PollWatch& polls,
                         FlashTiming timing)
    : array_(array), time_(time), polls_(polls), timing_(timing)
{}

uint32_t FlashDevice::read(uint32_t offset, unsigned)
{
    switch (offset) {
    case kAddr: return addr_;
    case kData: return data_;
    case kStatus: {
        const int64_t now = timing_.instant() ? 0 : time_.boardNs();
        const bool isBusy = busy(now);
        if (recording_ && !spans_.empty()) {
            BusySpan& s = spans_.back();
            if (isBusy)
                s.lastBusyReadNs = now;
            else if (s.firstReadyReadNs < 0)
                s.firstReadyReadNs = now;
        }
        polledBusy_ = isBusy;
        // A wait with an end is one the board can move its time over; a part that hangs is
        // polled for real, so that the firmware's own bound on the wait is what ends it.
        if (isBusy && !hanging_)
            polls_.nothingToDo();
        else
            polls_.progress();
        return status_ | (isBusy ? kStatusBusy : 0);
    }
    default: return 0;
    }
}

bool FlashDevice::peek(uint32_t offset, unsigned, uint32_t& value)
{
    switch (offset) {
    case kAddr: value = addr_; break;
    case kData: value = data_; break;
    case kStatus:
        value = status_ | (busy(timing_.instant() ? 0 : time_.boardNs()) ? kStatusBusy : 0);
        break;
    default: value = 0; break;
    }
    return true;
}

int64_t FlashDevice::firmwareEvent() const
{
    if (!polledBusy_ || hanging_ || timing_.instant()) return -1;
    // Named even once passed: the core runs on to the end of its block after the poll that
    // found the part busy, and may pass the part's end meanwhile; the board must then run on
    // at once, not wait for the host as for an event it does not know.
    return doneNs_;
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
    polls_.progress();
    const int64_t now = timing_.instant() ? 0 : time_.boardNs();
    if (busy(now)) {
        // The part takes no command while it works.
        status_ = kStatusError;
        return;
    }
    status_ = 0;
    int64_t takes = 0;
    switch (cmd) {
    case kCmdProgram: {
        uint32_t at = addr_ & ~3u;
        for (int i = 0; i < 4; ++i) array_[at + i] &= static_cast<uint8_t>(data_ >> (8 * i));
        ++programs_;
        takes = timing_.programNs;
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
        takes = timing_.sectorEraseNs;
        hanging_ = hangingSectors_.count(sector) != 0;
        break;
    }
    case kCmdEraseChip:
        if (!failingSectors_.empty()) {
            status_ = kStatusError;
            break;
        }
        std::memset(array_, 0xFF, kSize);
        ++chipErases_;
        takes = timing_.chipEraseNs;
        hanging_ = !hangingSectors_.empty();
        break;
    default: status_ = kStatusError; break;
    }
    doneNs_ = now + takes;
    if (recording_) spans_.push_back({cmd, now});
}

}  // namespace boardsim
