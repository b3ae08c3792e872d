// CRC-32 as zip, PNG and Ethernet use it (reflected polynomial EDB88320, initial value and
// final XOR FFFFFFFF): the figure a production line compares with its release notes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace romlift {

// Continues a CRC over more bytes; start with crc = 0.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t count);

}  // namespace romlift
