// A host and a board at different line speeds: what a receiver at one rate makes of bytes
// sent at another. The sender's bytes (8N1, back to back, the line idle after them) are a
// waveform; the receiver waits for a falling edge, samples each of its own bit cells in the
// middle (start, 8 data bits least significant first, stop) and delivers what it sampled,
// framing errors included: from a slower sender many bytes, mostly zeros; from a faster one a
// few bytes of bits picked out of several. Rates within 2 % of each other read each other
// exactly, as UARTs do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace boardsim {

// Whether bytes sent at senderBaud reach a receiver at receiverBaud unchanged (0: the rate is
// not known, taken as matching).
bool ratesMatch(uint32_t senderBaud, uint32_t receiverBaud);

// What the receiver delivers for bytes[0..count) sent at senderBaud.
std::vector<uint8_t> receivedAtRate(const uint8_t* bytes, size_t count, uint32_t senderBaud,
                                    uint32_t receiverBaud);

}  // namespace boardsim
