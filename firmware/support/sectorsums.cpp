#include "firmware/support/sectorsums.h"

#include "firmware/support/flashdev.h"

namespace {

constexpr uint32 SECTORS = FLASH_CHIP_BYTES / FLASH_SECTOR_BYTES;
constexpr uint32 SECTOR_SHIFT = 16;
static_assert(FLASH_SECTOR_BYTES == 1u << SECTOR_SHIFT, "sector index by shift");

uint32 sums[SECTORS];
uint32 known[SECTORS / 32];  // bit k of word k / 32: sums[k] holds

uint32 indexOf(uint32 address) { return (address & FLASH_CHIP_MASK) >> SECTOR_SHIFT; }

}  // namespace

void sectorSumRemember(uint32 sector, uint32 crc)
{
    const uint32 k = indexOf(sector);
    sums[k] = crc;
    known[k / 32] |= 1u << (k % 32);
}

uint32 sectorSumRecall(uint32 sector, uint32* crc)
{
    const uint32 k = indexOf(sector);
    if ((known[k / 32] & (1u << (k % 32))) == 0) return 0;
    *crc = sums[k];
    return 1;
}

void sectorSumsForget(uint32 address, uint32 bytes)
{
    if (bytes == 0) return;
    if (bytes >= FLASH_CHIP_BYTES) {
        sectorSumsForgetAll();
        return;
    }
    const uint32 last = indexOf(address + bytes - 1);
    for (uint32 k = indexOf(address);; k = (k + 1) % SECTORS) {
        known[k / 32] &= ~(1u << (k % 32));
        if (k == last) break;
    }
}

void sectorSumsForgetAll(void)
{
    for (uint32 i = 0; i < SECTORS / 32; ++i) known[i] = 0;
}
