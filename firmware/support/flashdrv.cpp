// Words are always 4 bytes: the executor calls the driver with width 4 only.
#include "flashdrv.h"

#include "brdAddrDec.h"
#include "cmdagent.h"
#include "flashdev.h"

namespace {

const uint32 ERASE_STEP_BYTES = 0x40000u;

// Starts a command and waits for it; 0 when it succeeded.
int runCommand(uint32 chipAddress, uint32 command) {
    PUT_UINT32(FLASHCTL_BASE + FLASHCTL_ADDR_OFFSET, chipAddress & FLASH_CHIP_MASK);
    PUT_UINT32(FLASHCTL_BASE + FLASHCTL_CMD_OFFSET, command);
    uint32 status;
    do {
        GET_UINT32(FLASHCTL_BASE + FLASHCTL_STATUS_OFFSET, &status);
    } while (status & FLASHCTL_STATUS_BUSY_MASK);
    return (status & FLASHCTL_STATUS_ERROR_MASK) ? 1 : 0;
}

uint32 readWord(uint32 address) {
    uint32 value;
    GET_UINT32(FLASH_BASE + (address & FLASH_CHIP_MASK), &value);
    return value;
}

// Compares count words from address with glblSlaveRxDataBuffer.
int compareWords(uint32 address, uint32 count) {
    for (uint32 i = 0; i < count; ++i) {
        uint32 found = readWord(address + 4 * i);
        if (found != glblSlaveRxDataBuffer[i]) {
            fill4x4GlblSlaveTxDataBuffer(address + 4 * i, glblSlaveRxDataBuffer[i], found, 0);
            return 1;
        }
    }
    empty4x4GlblSlaveTxDataBuffer();
    return 0;
}

}  // namespace

int erase_chip(uint32 address) {
    (void)address;
    return runCommand(0, FLASHCTL_CMD_ERASE_CHIP);
}

int erase_sector(uint32 begin, uint32 end) {
    uint32 stepBytes = (end - begin > ERASE_STEP_BYTES) ? ERASE_STEP_BYTES : end - begin;
    uint32 first = begin & ~(FLASH_SECTOR_BYTES - 1);
    uint32 span = (begin - first) + stepBytes;
    uint32 sectors = (span + FLASH_SECTOR_BYTES - 1) / FLASH_SECTOR_BYTES;
    for (uint32 k = 0; k < sectors; ++k)
        if (runCommand(first + k * FLASH_SECTOR_BYTES, FLASHCTL_CMD_ERASE_SECTOR) != 0) return 1;
    return 0;
}

int flashRead(uint32 address, uint32 count, uint32 width, uint32 verify) {
    (void)width;
    if (verify == 1) return compareWords(address, count);
    for (uint32 i = 0; i < count; ++i) glblSlaveTxDataBuffer[i] = readWord(address + 4 * i);
    return 0;
}

int flashWrite(uint32 address, uint32 count, uint32 width, uint32 verify) {
    (void)width;
    for (uint32 i = 0; i < count; ++i) {
        PUT_UINT32(FLASHCTL_BASE + FLASHCTL_DATA_OFFSET, glblSlaveRxDataBuffer[i]);
        if (runCommand(address + 4 * i, FLASHCTL_CMD_PROGRAM) != 0 && verify != 1) return 1;
    }
    if (verify != 1) return 0;
    return compareWords(address, count);
}
