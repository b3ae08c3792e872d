// The CRC-32 of whole flash sectors as the agent last read them, kept until anything programs
// or erases a byte of the sector: the flash driver forgets a sector before it changes it, so
// every path that writes flash through the driver forgets. Only flash has entries (other bus
// masters may write the SRAM). Empty at start-up (zeroed data).
#ifndef SECTORSUMS_H
#define SECTORSUMS_H

#include "firmware/common/brdDefs.h"

extern "C" {
// Remembers the CRC-32 of the sector that begins at flash address `sector`.
void sectorSumRemember(uint32 sector, uint32 crc);
// 1 and *crc when the sector beginning at `sector` has a remembered CRC-32, else 0.
uint32 sectorSumRecall(uint32 sector, uint32* crc);
// Forgets every sector that [address, address + bytes) touches (chip addresses wrap).
void sectorSumsForget(uint32 address, uint32 bytes);
void sectorSumsForgetAll(void);
}

#endif
