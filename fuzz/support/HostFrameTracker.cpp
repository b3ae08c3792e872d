#include "fuzz/support/HostFrameTracker.h"

#include "protocol/LoaderExtensions.h"
#include "protocol/LoaderProtocol.h"

namespace faultproxy {

namespace {
// The agent's answer accepting a 'K' request: 05 4B and its CRC.
constexpr uint32_t CHECKED_MODE_ACCEPTED = 0x054B1B55u;
constexpr uint8_t CHECKED_HANDSHAKE_SECOND = 0x28;  // 48 28 3C
}  // namespace

unsigned HostFrameTracker::framesOf(uint8_t command) const
{
    auto it = counts_.find(command);
    return it == counts_.end() ? 0 : it->second;
}

void HostFrameTracker::startFrame(uint8_t command)
{
    current_ = BytePlace{command, ++counts_[command], 0, 0, false};
    switch (command) {
    case loader::CMD_CHECKED_MODE:
    case loader::CMD_LINE_SPEED:
        current_.length = 4;  // always in checked framing
        current_.checked = true;
        break;
    case loader::CMD_REGION_CHECKSUM:
    case loader::CMD_SECTOR_CHECKSUMS:
    case loader::CMD_PIECE_CHECKSUMS:
    case loader::CMD_SECTOR_PATCH:
        current_.length = 13;
        current_.checked = true;
        break;
    case loader::CMD_COMPRESSED_WRITE:
        current_.checked = true;  // its length comes with its bytes 8 and 9
        break;
    case loader::CMD_HANDSHAKE:
        current_.length = checked_ ? 3 : 1;
        current_.checked = checked_;
        break;
    default:
        if (loader::findCommand(command) == nullptr) {
            current_.length = 1;  // a stray byte: the agent refuses it on its own
        } else {
            current_.checked = checked_;  // length known once the option byte is in
        }
    }
    inFrame_ = true;
}

size_t HostFrameTracker::lengthAfterOption(uint8_t option) const
{
    const commandEntry* row = loader::findCommand(current_.command);
    size_t length = 1 + row->hasOption + (row->hasAddress ? 4 : 0) +
                    (row->dataSize ? loader::optionDataLength(option) : 0) + row->hasChecksum;
    return length + (current_.checked ? loader::CRC_BYTES : 0);
}

BytePlace HostFrameTracker::next(uint8_t byte)
{
    if (inFrame_ && current_.command == loader::CMD_HANDSHAKE && current_.checked &&
        current_.offset == 0 && byte != CHECKED_HANDSHAKE_SECOND) {
        // The 48 was a plain handshake: the host is connecting afresh, in plain mode.
        checked_ = false;
        inFrame_ = false;
    }
    if (!inFrame_) {
        startFrame(byte);
    } else {
        ++current_.offset;
        if (current_.command == loader::CMD_COMPRESSED_WRITE) {
            if (current_.offset == 6) inflatedHigh_ = byte;
            if (current_.offset == 7) inflatedTotal_ += (uint32_t(inflatedHigh_) << 8) | byte;
            if (current_.offset == 8) compressedHigh_ = byte;
            if (current_.offset == 9)
                current_.length =
                    loader::COMPRESSED_FRAME_OVERHEAD + ((size_t(compressedHigh_) << 8) | byte);
        } else if (current_.length == 0 && current_.offset == 1) {
            current_.length = lengthAfterOption(byte);
        }
        if (current_.command == loader::CMD_CHECKED_MODE && current_.offset == 1)
            requestedMode_ = byte;
    }
    BytePlace place = current_;
    if (current_.length != 0 && current_.offset + 1 >= current_.length) inFrame_ = false;
    return place;
}

void HostFrameTracker::boardSent(uint8_t byte)
{
    answerWindow_ = (answerWindow_ << 8) | byte;
    if (answerWindow_ == CHECKED_MODE_ACCEPTED && requestedMode_ != 0xFF) {
        checked_ = requestedMode_ == loader::MODE_CHECKED;
        requestedMode_ = 0xFF;
    }
}

}  // namespace faultproxy
