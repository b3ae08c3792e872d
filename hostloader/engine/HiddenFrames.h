// Whether a checked frame, as it goes on the line, carries another frame inside it that the
// agent could take. After a refused frame the agent discards bytes until it meets a checked
// handshake (48 28 3C); image data holding those three bytes ends that discarding, and a
// whole valid frame right behind them (an erase, a write, a mode change: images of tester
// firmware, test vectors or a second agent hold such bytes) would be carried out. The engine
// sends a block that hides one as smaller frames, which cut it apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romlift {

// bytes[0..length): a frame in checked framing, its CRC included. True when some checked
// handshake after its first byte is followed, still inside it, by a whole frame the agent
// would accept (other than another handshake).
bool HidesAFrame(const uint8_t* bytes, size_t length);

}  // namespace romlift
