// One piece of an image with addresses of its own (Intel HEX, S-record, ELF): its bytes and
// where they go. Regions start on a word boundary and never share a word, as the agent
// writes whole words.
#pragma once

#include <cstdint>
#include <vector>

namespace romlift {

struct ImageRegion {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    uint64_t End() const { return uint64_t(address) + bytes.size(); }
};

// Bytes of `regions` (in rising address order) below `address`: how much of the image a load
// or verify that got to `address` had done.
inline uint64_t BytesBefore(const std::vector<ImageRegion>& regions, uint64_t address)
{
    uint64_t done = 0;
    for (const ImageRegion& r : regions) {
        if (address <= r.address) break;
        done += address - r.address < r.bytes.size() ? address - r.address : r.bytes.size();
    }
    return done;
}

}  // namespace romlift
