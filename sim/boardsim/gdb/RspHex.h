// Hex text of the remote serial protocol: numbers (most significant digit first), byte
// strings (two digits a byte) and register values (the target's bytes in memory order, i.e.
// little-endian for this core).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gdbremote {

inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::string hexDigits(uint8_t byte)
{
    static const char digits[] = "0123456789abcdef";
    return {digits[byte >> 4], digits[byte & 15]};
}

inline std::string bytesToHex(const uint8_t* data, size_t size)
{
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) out += hexDigits(data[i]);
    return out;
}

// False for an odd length or a character that is no hex digit.
inline bool hexToBytes(const std::string& text, std::vector<uint8_t>& out)
{
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// A whole field of 1 to 8 hex digits.
inline bool parseHexNumber(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char c : text) {
        int d = hexDigit(c);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    value = v;
    return true;
}

inline std::string registerHex(uint32_t value)
{
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return bytesToHex(bytes, 4);
}

inline bool parseRegisterHex(const std::string& text, uint32_t& value)
{
    std::vector<uint8_t> bytes;
    if (text.size() != 8 || !hexToBytes(text, bytes)) return false;
    value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

}  // namespace gdbremote
