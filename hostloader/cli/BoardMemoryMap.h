// The board's memory as the loader agent reaches it, and the check romlift-cli makes before
// anything is sent: a load into the agent's own block overwrites the running agent, and an
// access outside every memory stops the board's core on a fault.
#pragma once

#include <cstdint>
#include <string>

#include "hostloader/engine/BoardMemory.h"

namespace romlift {

struct MemoryArea {
    const char* name;
    uint32_t start;
    uint64_t end;  // exclusive
};

// Flash takes chip addresses (its driver keeps the low 24 bits); SRAM and the agent's block
// are bus addresses.
constexpr MemoryArea FLASH_AREA = {"flash", FLASH_START, FLASH_END};
constexpr MemoryArea SRAM_AREA = {"SRAM", SRAM_START, SRAM_END};
constexpr MemoryArea AGENT_AREA = {"the loader agent's own block", 0x20000000u, 0x20100000ull};

enum class MemoryAccess { Read, Write };

// Empty when [start, end) lies inside the chosen memory, the only place the agent reads or
// writes; otherwise what is wrong, naming the area, for example "0x20000000..0x20001308 would
// overwrite the loader agent's own block (0x20000000..0x20100000)".
std::string CheckMemoryRange(bool flash, MemoryAccess access, uint32_t start, uint64_t end);

}  // namespace romlift
