#include "protocol/LineCrc.h"

namespace loader {

// Constant-initialised: placed in read-only data, nothing runs at start-up.
constexpr Crc16Table crc16Table;
constexpr Crc32Table crc32Table;

uint16_t crc16(const uint8_t* bytes, size_t count, uint16_t crc)
{
    uint32_t value = crc;
    for (size_t i = 0; i < count; ++i) value = crc16Update(value, bytes[i]);
    return static_cast<uint16_t>(value);
}

uint32_t crc32Bytes(uint32_t crc, const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) crc = crc32Update(crc, bytes[i]);
    return crc;
}

}  // namespace loader
