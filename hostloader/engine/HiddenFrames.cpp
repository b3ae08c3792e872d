#include "hostloader/engine/HiddenFrames.h"

#include "protocol/LoaderExtensions.h"

namespace romlift {

namespace {

// Whether bytes[0..count) begin with a whole 'Z' frame whose sum and CRC hold (decodeFramed
// reads the frames of the tables only; a 'Z' frame's length is in its own field).
bool StartsWithCompressedWrite(const uint8_t* bytes, size_t count)
{
    constexpr size_t LENGTH_KNOWN = 10;
    if (count < LENGTH_KNOWN || bytes[0] != loader::CMD_COMPRESSED_WRITE) return false;
    const size_t data = (size_t(bytes[8]) << 8) | bytes[9];
    const size_t length = loader::COMPRESSED_FRAME_OVERHEAD + data;
    if (count < length) return false;
    const size_t sumAt = LENGTH_KNOWN + data;
    return loader::checksum(bytes + 1, sumAt - 1) == bytes[sumAt] &&
           loader::crcHolds(bytes, length);
}

}  // namespace

bool HidesAFrame(const uint8_t* bytes, size_t length)
{
    uint8_t handshake[loader::MAX_CHECKED_FRAME_BYTES];
    const size_t h = loader::buildCheckedHandshake(handshake);
    for (size_t p = 1; p + h <= length; ++p) {
        if (bytes[p] != handshake[0] || bytes[p + 1] != handshake[1] ||
            bytes[p + 2] != handshake[2])
            continue;
        loader::DecodedFrame inside;
        if (loader::decodeFramed(bytes + p + h, length - p - h, true, &inside) ==
                loader::DECODE_OK &&
            inside.command != loader::CMD_HANDSHAKE)
            return true;
        if (StartsWithCompressedWrite(bytes + p + h, length - p - h)) return true;
    }
    return false;
}

}  // namespace romlift
