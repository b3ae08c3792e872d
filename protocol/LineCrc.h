// The two CRCs of the loader line, shared by host and agent (freestanding: tables built at
// compile time, no library).
//
// CRC-16/CCITT (polynomial 0x1021, initial value 0xFFFF, bits not reflected, no final XOR;
// "123456789" gives 0x29B1) guards every frame and answer in checked framing. It is sent most
// significant byte first after the bytes it covers.
//
// CRC-32 (reflected polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF;
// "123456789" gives 0xCBF43926) is the region checksum over memory, byte by byte in address
// order, so a host computes it over its image file in file order.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace loader {

constexpr uint16_t CRC16_INITIAL = 0xFFFF;
constexpr uint32_t CRC32_INITIAL = 0xFFFFFFFFu;

struct Crc16Table {
    uint16_t entry[256];
    constexpr Crc16Table() : entry()
    {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            entry[i] = crc;
        }
    }
};

struct Crc32Table {
    uint32_t entry[256];
    constexpr Crc32Table() : entry()
    {
        for (unsigned i = 0; i < 256; ++i) {
            uint32_t crc = i;
            for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
            entry[i] = crc;
        }
    }
};

// What `bytes` zero bytes do to the CRC-32 register, a linear map over its 32 bits, as the
// image of each bit (column i: the register that bit i alone becomes). Built by squaring the
// map of one zero bit, so a fixed shift costs the compiler a few thousand steps. It combines
// CRCs: the CRC-32 of A followed by B is shift_|B|(crc32(A)) ^ crc32(B).
struct Crc32Shift {
    uint32_t column[32];
    static constexpr uint32_t apply(const uint32_t (&m)[32], uint32_t value)
    {
        uint32_t out = 0;
        for (unsigned i = 0; value != 0; ++i, value >>= 1)
            if (value & 1u) out ^= m[i];
        return out;
    }
    // m := m o m.
    static constexpr void square(uint32_t (&m)[32])
    {
        uint32_t next[32] = {};
        for (unsigned i = 0; i < 32; ++i) next[i] = apply(m, m[i]);
        for (unsigned i = 0; i < 32; ++i) m[i] = next[i];
    }
    constexpr explicit Crc32Shift(uint64_t bytes) : column()
    {
        for (unsigned i = 0; i < 32; ++i) column[i] = 1u << i;  // the identity so far
        // The map of 2^k bits, squared up as the bits of `bytes` (times 8) are taken.
        uint32_t power[32] = {};
        power[0] = 0xEDB88320u;  // one zero bit: the low bit goes out as the polynomial
        for (unsigned i = 1; i < 32; ++i) power[i] = 1u << (i - 1);
        for (int k = 0; k < 3; ++k) square(power);  // one zero byte
        for (; bytes != 0; bytes >>= 1) {
            if (bytes & 1u) {
                uint32_t next[32] = {};
                for (unsigned i = 0; i < 32; ++i) next[i] = apply(power, column[i]);
                for (unsigned i = 0; i < 32; ++i) column[i] = next[i];
            }
            square(power);
        }
    }
    constexpr uint32_t operator()(uint32_t value) const { return apply(column, value); }
};

// The CRC-32 of A followed by B from crc32(A), crc32(B) and B's length (host side: the agent
// builds its one fixed shift at compile time).
inline uint32_t crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t bytesB)
{
    return Crc32Shift(bytesB)(crcA) ^ crcB;
}

extern const Crc16Table crc16Table;
extern const Crc32Table crc32Table;

// One byte more into a running CRC-16 (start from CRC16_INITIAL).
inline uint32_t crc16Update(uint32_t crc, uint32_t byte)
{
    return ((crc << 8) ^ crc16Table.entry[((crc >> 8) ^ byte) & 0xFF]) & 0xFFFF;
}
uint16_t crc16(const uint8_t* bytes, size_t count, uint16_t crc = CRC16_INITIAL);

// A running CRC-32 register: start from CRC32_INITIAL, finish with crc32Final.
inline uint32_t crc32Update(uint32_t crc, uint32_t byte)
{
    return (crc >> 8) ^ crc32Table.entry[(crc ^ byte) & 0xFF];
}
uint32_t crc32Bytes(uint32_t crc, const uint8_t* bytes, size_t count);
inline uint32_t crc32Final(uint32_t crc) { return crc ^ 0xFFFFFFFFu; }
// The finished CRC-32 of a whole buffer.
inline uint32_t crc32(const uint8_t* bytes, size_t count)
{
    return crc32Final(crc32Bytes(CRC32_INITIAL, bytes, count));
}

}  // namespace loader
