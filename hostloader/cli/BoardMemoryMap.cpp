#include "hostloader/cli/BoardMemoryMap.h"

#include <cstdio>

namespace romlift {

namespace {

std::string Span(uint64_t start, uint64_t end)
{
    char text[40];
    std::snprintf(text, sizeof text, "0x%08llX..0x%08llX", static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(end));
    return text;
}

bool Inside(const MemoryArea& a, uint64_t start, uint64_t end)
{
    return start >= a.start && end <= a.end;
}

bool Overlaps(const MemoryArea& a, uint64_t start, uint64_t end)
{
    return start < a.end && end > a.start;
}

}  // namespace

std::string CheckMemoryRange(bool flash, MemoryAccess access, uint32_t start, uint64_t end)
{
    const MemoryArea& memory = flash ? FLASH_AREA : SRAM_AREA;
    if (Inside(memory, start, end)) return std::string();
    const std::string range = Span(start, end);
    if (!flash && Overlaps(AGENT_AREA, start, end))
        return range + (access == MemoryAccess::Write ? " would overwrite " : " lies in ") +
               AGENT_AREA.name + " (" + Span(AGENT_AREA.start, AGENT_AREA.end) + ")";
    return range + " lies outside " + memory.name + " (" + Span(memory.start, memory.end) + ")";
}

}  // namespace romlift
