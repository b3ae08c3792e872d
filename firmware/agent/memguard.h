// Where a frame may reach: inside the memory it names, the flash array (0 to 16 MiB) or the
// SRAM block. The agent's own code, data and stack (the NVM block) lie outside both, so no
// frame can read or write them; neither can a frame reach a peripheral.
#ifndef MEMGUARD_H
#define MEMGUARD_H

#include "firmware/common/brdAddrDec.h"
#include "firmware/common/brdDefs.h"

static_assert(NVM_BASE >= SRAM_BASE + SRAM_SIZE && NVM_BASE >= FLASH_BASE + FLASH_SIZE,
              "the agent's own block must lie outside every memory a frame can name");

// Whether [address, address + bytes) lies inside flash (memoryType 1) or SRAM (0); a range
// that would wrap past 0xFFFFFFFF never does.
static inline bool insideMemory(uint32 memoryType, uint32 address, uint32 bytes)
{
    const uint32 base = memoryType == 1 ? FLASH_BASE : SRAM_BASE;
    const uint32 size = memoryType == 1 ? FLASH_SIZE : SRAM_SIZE;
    const uint32 offset = address - base;
    return offset <= size && bytes <= size - offset;
}

#endif
