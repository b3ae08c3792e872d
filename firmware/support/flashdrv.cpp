// Words are always 4 bytes: the executor calls the driver with width 4 only.
#include "firmware/support/flashdrv.h"

#include "firmware/agent/cmdagent.h"
#include "firmware/agent/wordloops.h"
#include "firmware/common/brdAddrDec.h"
#include "firmware/support/flashdev.h"

namespace {

const uint32 ERASE_STEP_BYTES = 0x40000u;

// Starts a command and waits for it; 0 when it succeeded.
int runCommand(uint32 chipAddress, uint32 command)
{
    PUT_UINT32(FLASHCTL_BASE + FLASHCTL_ADDR_OFFSET, chipAddress & FLASH_CHIP_MASK);
    PUT_UINT32(FLASHCTL_BASE + FLASHCTL_CMD_OFFSET, command);
    uint32 status;
    do {
        GET_UINT32(FLASHCTL_BASE + FLASHCTL_STATUS_OFFSET, &status);
    } while (status & FLASHCTL_STATUS_BUSY_MASK);
    return (status & FLASHCTL_STATUS_ERROR_MASK) ? 1 : 0;
}

uint32 readWord(uint32 address)
{
    uint32 value;
    GET_UINT32(FLASH_BASE + (address & FLASH_CHIP_MASK), &value);
    return value;
}

// Compares count words from address with glblSlaveRxDataBuffer: 0, or 1 with the failure
// record of the first difference.
int compareWords(uint32 address, uint32 count)
{
    const uint32 chip = address & FLASH_CHIP_MASK;
    uint32 found = 0;
    uint32 i;
    if (chip + 4 * count <= FLASH_CHIP_BYTES) {
        i = firstDifferentWord(reinterpret_cast<const volatile uint32*>(FLASH_BASE + chip),
                               glblSlaveRxDataBuffer, count, &found);
    } else {  // the words wrap around the chip
        for (i = 0; i < count; ++i) {
            found = readWord(address + 4 * i);
            if (found != glblSlaveRxDataBuffer[i]) break;
        }
    }
    if (i < count) {
        fill4x4GlblSlaveTxDataBuffer(address + 4 * i, glblSlaveRxDataBuffer[i], found, 0);
        return 1;
    }
    empty4x4GlblSlaveTxDataBuffer();
    return 0;
}

// Programs count words of glblSlaveRxDataBuffer from address on, each as soon as the device
// is no longer busy; the first word the device reports failed ends it with 1. The device
// decodes 24 address bits, so the chip address wraps by itself.
int programWordsChecked(uint32 address, uint32 count)
{
    for (uint32 i = 0; i < count; ++i) {
        PUT_UINT32(FLASHCTL_BASE + FLASHCTL_DATA_OFFSET, glblSlaveRxDataBuffer[i]);
        if (runCommand(address + 4 * i, FLASHCTL_CMD_PROGRAM) != 0) return 1;
    }
    return 0;
}

// The same without looking at errors (a read-back follows), four words a pass: one LDM of
// the words, then per word DATA, ADDR, CMD and the wait while STATUS is busy.
void programWordsFast(uint32 address, uint32 count)
{
    uint32 groups = count >> 2;
    if (groups != 0) {
        register uint32 control asm("r0") = FLASHCTL_BASE;
        register uint32 source asm("r1") = reinterpret_cast<uint32>(glblSlaveRxDataBuffer);
        register uint32 chip asm("r2") = address;
        register uint32 program asm("r3") = FLASHCTL_CMD_PROGRAM;
        register uint32 end asm("r8") =
            reinterpret_cast<uint32>(glblSlaveRxDataBuffer + (groups << 2));
        static_assert(FLASHCTL_ADDR_OFFSET == 0 && FLASHCTL_DATA_OFFSET == 4 &&
                          FLASHCTL_CMD_OFFSET == 8 && FLASHCTL_STATUS_OFFSET == 12 &&
                          FLASHCTL_STATUS_BUSY_MASK == 1,
                      "register layout the loop below is written for");
        // Each word's register takes STATUS once the word is handed over.
#define FLASHDRV_PROGRAM_ONE(reg, label)                                                           \
    "str " reg ", [%[control], #4]\n\t"                                                            \
    "str %[chip], [%[control], #0]\n\t"                                                            \
    "str %[program], [%[control], #8]\n" label ":\n\t"                                             \
    "ldr " reg ", [%[control], #12]\n\t"                                                           \
    "lsrs " reg ", " reg ", #1\n\t"                                                                \
    "bcs " label "b\n\t"                                                                           \
    "adds %[chip], #4\n\t"
        asm volatile("1:\n\t"
                     "ldmia %[source]!, {r4, r5, r6, r7}\n\t" FLASHDRV_PROGRAM_ONE("r4", "2")
                         FLASHDRV_PROGRAM_ONE("r5", "3") FLASHDRV_PROGRAM_ONE("r6", "4")
                             FLASHDRV_PROGRAM_ONE("r7", "5") "cmp %[source], %[end]\n\t"
                                                             "bne 1b\n\t"
                     : [source] "+l"(source), [chip] "+l"(chip)
                     : [control] "l"(control), [program] "l"(program), [end] "r"(end)
                     : "r4", "r5", "r6", "r7", "cc", "memory");
#undef FLASHDRV_PROGRAM_ONE
    }
    for (uint32 i = groups << 2; i < count; ++i) {
        PUT_UINT32(FLASHCTL_BASE + FLASHCTL_DATA_OFFSET, glblSlaveRxDataBuffer[i]);
        runCommand(address + 4 * i, FLASHCTL_CMD_PROGRAM);
    }
}

}  // namespace

int erase_chip(uint32 address)
{
    (void)address;
    return runCommand(0, FLASHCTL_CMD_ERASE_CHIP);
}

int erase_sector(uint32 begin, uint32 end)
{
    uint32 stepBytes = (end - begin > ERASE_STEP_BYTES) ? ERASE_STEP_BYTES : end - begin;
    uint32 first = begin & ~(FLASH_SECTOR_BYTES - 1);
    uint32 span = (begin - first) + stepBytes;
    uint32 sectors = (span + FLASH_SECTOR_BYTES - 1) / FLASH_SECTOR_BYTES;
    for (uint32 k = 0; k < sectors; ++k)
        if (runCommand(first + k * FLASH_SECTOR_BYTES, FLASHCTL_CMD_ERASE_SECTOR) != 0) return 1;
    return 0;
}

int flashRead(uint32 address, uint32 count, uint32 width, uint32 verify)
{
    (void)width;
    if (verify == 1) return compareWords(address, count);
    for (uint32 i = 0; i < count; ++i) glblSlaveTxDataBuffer[i] = readWord(address + 4 * i);
    return 0;
}

int flashWrite(uint32 address, uint32 count, uint32 width, uint32 verify)
{
    (void)width;
    if (verify != 1) return programWordsChecked(address, count);
    // The read-back finds any word the device failed to program.
    programWordsFast(address, count);
    return compareWords(address, count);
}
