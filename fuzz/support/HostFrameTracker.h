// Where each byte the host sends to the board stands: which frame (by command character and
// how many frames of that kind came before it) and which byte of that frame. It follows the
// host's framing, plain or checked, from the bytes themselves: a 'K' request the agent
// accepts (its answer seen in the other direction) switches it, and a plain handshake in
// checked mode (a 48 not followed by the rest of a checked one, as in a fresh connect's wake
// burst) switches it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace faultproxy {

struct BytePlace {
    uint8_t command;      // the frame's first byte as the host sent it
    unsigned occurrence;  // 1: the first frame of this kind since the tracker started
    size_t offset;        // 0: the command character
    size_t length;        // the frame's whole length (0 while its option byte is still to come)
    bool checked;         // the frame carries a CRC-16 in its last two bytes
};

class HostFrameTracker {
public:
    // The place of the next byte from the host; call for every byte, in order.
    BytePlace next(uint8_t byte);
    // Every byte the board sends, in order (to see the agent accept checked mode).
    void boardSent(uint8_t byte);

    bool checked() const { return checked_; }
    unsigned framesOf(uint8_t command) const;
    // The bytes the 'Z' frames sent so far say they write (their inflated lengths).
    uint64_t compressedWriteBytes() const { return inflatedTotal_; }

private:
    void startFrame(uint8_t command);
    size_t lengthAfterOption(uint8_t option) const;

    bool checked_ = false;
    bool inFrame_ = false;
    BytePlace current_{};
    uint8_t requestedMode_ = 0xFF;  // the mode byte of the last 'K' sent, until answered
    uint32_t answerWindow_ = 0;     // the last four bytes from the board
    std::map<uint8_t, unsigned> counts_;
    uint8_t compressedHigh_ = 0;  // byte 8 of a 'Z' frame
    uint8_t inflatedHigh_ = 0;    // byte 6 of a 'Z' frame
    uint64_t inflatedTotal_ = 0;
};

}  // namespace faultproxy
