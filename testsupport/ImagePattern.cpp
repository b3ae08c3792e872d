#include "testsupport/ImagePattern.h"

namespace testsupport {

std::vector<uint8_t> Pattern(size_t length, uint32_t seed)
{
    std::vector<uint8_t> out(length);
    uint32_t x = seed * 2654435761u + 7;
    for (uint8_t& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

}  // namespace testsupport
