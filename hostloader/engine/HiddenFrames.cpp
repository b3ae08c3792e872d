#include "hostloader/engine/HiddenFrames.h"

#include "protocol/LoaderExtensions.h"

namespace romlift {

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
    }
    return false;
}

}  // namespace romlift
