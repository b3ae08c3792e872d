// Settings files a user may have lying around, for the programs' bad-file tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace platform {

struct SettingsCase {
    const char* label;
    std::string contents;
};

inline void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.label; }

// 4 KiB of seeded binary junk. Line ends stay LF only, so a rewrite that keeps every line
// gives the file back byte for byte.
inline std::string JunkSettingsText(uint32_t seed)
{
    std::string s;
    uint32_t x = seed;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1664525u + 1013904223u;
        const char c = static_cast<char>(x >> 24);
        s += c == '\r' ? '\n' : c;
    }
    return s + "\n";
}

}  // namespace platform
