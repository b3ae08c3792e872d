// A plain frame that a host which went away left half-sent on the board's line, made so that
// the next connect's own bytes would complete it: a plain write of 128 bytes into SRAM at
// 0x10xx4848 whose data and checksum are all 'H' (the second address byte is chosen so that
// the sum holds). Whatever 'H' bytes follow its cut (handshakes, the wake-up burst) make it a
// frame with a valid sum.
#pragma once

#include <string>

#include "protocol/LoaderProtocol.h"
#include "testsupport/Files.h"
#include "testsupport/PtyClient.h"

inline testsupport::Bytes FrameOfHandshakeBytes()
{
    constexpr uint8_t H = loader::CMD_HANDSHAKE;
    const uint8_t option = 0x1F;  // 128 bytes (code 7), width 4 (code 3), SRAM
    const uint32_t dataBytes = loader::optionDataLength(option);
    const uint8_t fixed = uint8_t(option + 0x10 + H * (2 + dataBytes));
    const uint8_t second = uint8_t(H - fixed);
    const uint32_t address = 0x10004848u | (uint32_t(second) << 16);
    const testsupport::Bytes data(dataBytes, H);
    testsupport::Bytes frame(loader::MAX_FRAME_BYTES);
    frame.resize(loader::buildFrame(frame.data(), loader::CMD_WRITE, option, address, data.data(),
                                    dataBytes));
    return frame;
}

// Writes the first `sent` bytes of that frame straight to the board's line and waits for the
// agent's refusal once the line has gone idle: the board took them and dropped the frame.
// Returns what the agent answered (empty when nothing came within two seconds).
inline testsupport::Bytes LeaveHalfSentFrame(const std::string& boardLink, size_t sent)
{
    const testsupport::Bytes frame = FrameOfHandshakeBytes();
    testsupport::PtyClient earlier(boardLink);
    earlier.send(testsupport::Bytes(frame.begin(), frame.begin() + long(sent)));
    return earlier.receive(1, 2000);
}
