// Where the board's two loadable memories lie, as the agent guards them: flash at chip
// addresses 0..16 MiB, SRAM in its 16 MiB block. The engine keeps every load inside one of
// them and pads a last block only up to its end.
#pragma once

#include <cstdint>

namespace romlift {

constexpr uint32_t FLASH_START = 0x00000000u;
constexpr uint64_t FLASH_END = 0x01000000ull;
constexpr uint32_t SRAM_START = 0x10000000u;
constexpr uint64_t SRAM_END = 0x11000000ull;

// The end of the chosen memory when `address` lies in it, else 0 (nothing to bound).
inline uint64_t MemoryEnd(bool flash, uint64_t address)
{
    const uint64_t start = flash ? FLASH_START : SRAM_START;
    const uint64_t end = flash ? FLASH_END : SRAM_END;
    return address >= start && address < end ? end : 0;
}

// Null when [start, end) lies inside the chosen memory; otherwise the status text of a load
// that is refused before anything is sent.
inline const char* OutsideMemoryText(bool flash, uint32_t start, uint64_t end)
{
    if (MemoryEnd(flash, start) != 0 && end <= MemoryEnd(flash, start)) return nullptr;
    return flash ? "Image Lies Outside Flash (00000000..00FFFFFF): Nothing Loaded."
                 : "Image Lies Outside SRAM (10000000..10FFFFFF): Nothing Loaded.";
}

}  // namespace romlift
