// The LZ4 block format: sequences of a token (literal count in the high nibble, match length
// - 4 in the low one; 15 continues in bytes of up to 255), the literals, a 2-byte little-endian
// offset and the match. The last sequence is literals only. As the format asks of every
// block, the last 5 bytes are literals and the last match starts 12 bytes or more before the
// end; a block that breaks either is refused, as the host's reference decoder refuses it.
#include "firmware/agent/blockinflate.h"

namespace {

const uint32_t MIN_MATCH = 4;
const uint32_t LAST_LITERALS = 5;
const uint32_t MATCH_LIMIT = 12;  // a match starts at least this far before the end
const uint32_t SERVICE_BYTES = 64;

// A length continued in bytes of 255; false when the input ends first or it grows past `limit`.
bool extendLength(const uint8_t*& ip, const uint8_t* end, uint32_t& length, uint32_t limit)
{
    for (;;) {
        if (ip == end) return false;
        const uint32_t more = *ip++;
        length += more;
        if (length > limit) return false;
        if (more != 255) return true;
    }
}

}  // namespace

int inflateBlock(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes,
                 const uint8_t* history, uint32_t historyBytes, void (*service)(void))
{
    const uint8_t* ip = in;
    const uint8_t* const inEnd = in + inBytes;
    uint32_t at = 0;             // bytes of out made so far
    if (inBytes == 0) return 1;  // a block holds at least its last token
    // A block of no bytes is the one token 00.
    if (outBytes == 0) return inBytes == 1 && in[0] == 0 ? 0 : 1;
    for (;;) {
        if (ip == inEnd) return 1;
        const uint32_t token = *ip++;
        uint32_t literals = token >> 4;
        if (literals == 15 && !extendLength(ip, inEnd, literals, outBytes)) return 1;
        if (literals > outBytes - at || literals > static_cast<uint32_t>(inEnd - ip)) return 1;
        for (uint32_t i = 0; i < literals; ++i) {
            out[at + i] = ip[i];
            if (((at + i) & (SERVICE_BYTES - 1)) == 0 && service != nullptr) service();
        }
        at += literals;
        ip += literals;
        if (ip == inEnd) return at == outBytes ? 0 : 1;  // the last sequence
        // A match follows: it must start early enough and leave the last literals.
        if (outBytes - at < MATCH_LIMIT) return 1;
        if (inEnd - ip < 2) return 1;
        const uint32_t offset = ip[0] | (static_cast<uint32_t>(ip[1]) << 8);
        ip += 2;
        uint32_t length = token & 15u;
        if (length == 15 && !extendLength(ip, inEnd, length, outBytes)) return 1;
        length += MIN_MATCH;
        if (offset == 0 || offset > at + historyBytes) return 1;
        if (length > outBytes - at - LAST_LITERALS) return 1;
        uint32_t i = 0;
        // From the history while the match lies before out, then from out itself (a match
        // may overlap the bytes it makes: offset below length repeats them).
        for (; i < length && offset > at + i; ++i) {
            out[at + i] = history[historyBytes - (offset - at - i)];
            if (((at + i) & (SERVICE_BYTES - 1)) == 0 && service != nullptr) service();
        }
        for (; i < length; ++i) {
            out[at + i] = out[at + i - offset];
            if (((at + i) & (SERVICE_BYTES - 1)) == 0 && service != nullptr) service();
        }
        at += length;
    }
}
