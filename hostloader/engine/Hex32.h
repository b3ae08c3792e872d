// Addresses and 32-bit values as the loader writes them in its texts: upper-case hexadecimal, at least
// eight digits, no prefix (an end address past the top, 0x100000000, gets its ninth digit).
#pragma once

#include <cstdint>
#include <string>

namespace romlift {

std::string Hex32(uint64_t value);

}  // namespace romlift
