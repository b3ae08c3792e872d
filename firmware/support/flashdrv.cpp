// Words are always 4 bytes: the executor calls the driver with width 4 only.
#include "firmware/support/flashdrv.h"

#include "firmware/agent/cmdagent.h"
#include "firmware/agent/wordloops.h"
#include "firmware/common/brdAddrDec.h"
#include "firmware/support/agentuart.h"
#include "firmware/support/flashdev.h"
#include "firmware/support/sectorsums.h"

// Built with FLASH_STRAY_WRITE_TEST=1 (the image loader_agent_stray, for the tests of a load's
// end check): every write of words at flash address 0 is also made, unverified, one sector
// further on, as a misdirected write would be.
#if !defined(FLASH_STRAY_WRITE_TEST)
#define FLASH_STRAY_WRITE_TEST 0
#endif

namespace {

const uint32 ERASE_STEP_BYTES = 0x40000u;

// Every wait for the part is bounded, in reads of its STATUS (waitReady's loop, which also
// lets the UART's bytes into the agent's ring): about 3 us a read on this core (some 22
// instructions at 3 cycles, 22 MHz; fewer cycles an instruction make the bound shorter, still
// well beyond the part's typical times). A wait that runs out takes the part to have failed,
// so that the agent still answers within the host's answer time-out (about 2 s).
const uint32 POLLS_PER_MS = 330u;
const uint32 PROGRAM_POLLS = 2u * POLLS_PER_MS;    // a word: 16 us typical on the part
const uint32 SECTOR_POLLS = 1800u * POLLS_PER_MS;  // a 64 KiB sector: 300 ms typical
const uint32 CHIP_POLLS = 120000u * POLLS_PER_MS;  // the chip: 40 s typical

// Waits until the part is ready: 0 when its last command succeeded, 1 when it failed or
// the part is still busy after `polls` reads.
int waitReady(uint32 polls)
{
    for (; polls != 0; --polls) {
        uint32 status;
        GET_UINT32(FLASHCTL_BASE + FLASHCTL_STATUS_OFFSET, &status);
        if ((status & FLASHCTL_STATUS_BUSY_MASK) == 0)
            return (status & FLASHCTL_STATUS_ERROR_MASK) ? 1 : 0;
        if (agentUartReceived()) agentUartService();
    }
    return 1;
}

// Starts a command and waits for it; 0 when it succeeded.
int runCommand(uint32 chipAddress, uint32 command, uint32 polls)
{
    PUT_UINT32(FLASHCTL_BASE + FLASHCTL_ADDR_OFFSET, chipAddress & FLASH_CHIP_MASK);
    PUT_UINT32(FLASHCTL_BASE + FLASHCTL_CMD_OFFSET, command);
    return waitReady(polls);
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
        i = firstDifferentWordInPieces(reinterpret_cast<const volatile uint32*>(FLASH_BASE + chip),
                                       glblSlaveRxDataBuffer, count, &found, agentUartService);
    } else {  // the words wrap around the chip
        for (i = 0; i < count; ++i) {
            if ((i & 63u) == 63u) agentUartService();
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

// Programs count words of glblSlaveRxDataBuffer from address on, each as soon as the part is
// ready again; the first word the part reports failed (or does not finish) ends it with 1.
// The part decodes 24 address bits, so the chip address wraps by itself.
int programWords(uint32 address, uint32 count)
{
    static_assert(FLASHCTL_ADDR_OFFSET == 0 && FLASHCTL_DATA_OFFSET == 4 &&
                      FLASHCTL_CMD_OFFSET == 8 && FLASHCTL_STATUS_OFFSET == 12,
                  "register layout the loop below is written for");
    const uint32* source = glblSlaveRxDataBuffer;
    const uint32* const end = glblSlaveRxDataBuffer + count;
    while (source != end) {
        // Word after word while the part is done at once (one STATUS read each, the device's
        // register addresses kept in a register): DATA, ADDR, CMD, STATUS. It leaves the loop
        // with the status of a word the part is still busy with, or failed.
        register uint32 control asm("r0") = FLASHCTL_BASE;
        register const uint32* from asm("r1") = source;
        register uint32 chip asm("r2") = address;
        register uint32 program asm("r3") = FLASHCTL_CMD_PROGRAM;
        register const uint32* last asm("r5") = end;
        register uint32 status asm("r4");
        asm volatile("1:\n\t"
                     "ldmia %[from]!, {%[status]}\n\t"
                     "str %[status], [%[control], #4]\n\t"
                     "str %[chip], [%[control], #0]\n\t"
                     "str %[program], [%[control], #8]\n\t"
                     "ldr %[status], [%[control], #12]\n\t"
                     "adds %[chip], #4\n\t"
                     "cmp %[status], #0\n\t"
                     "bne 2f\n\t"
                     "cmp %[from], %[last]\n\t"
                     "bne 1b\n"
                     "2:\n\t"
                     : [from] "+l"(from), [chip] "+l"(chip), [status] "=&l"(status)
                     : [control] "l"(control), [program] "l"(program), [last] "l"(last)
                     : "cc", "memory");
        source = from;
        address = chip;
        if (status & FLASHCTL_STATUS_BUSY_MASK) status = waitReady(PROGRAM_POLLS);
        if (status != 0) return 1;
    }
    return 0;
}

}  // namespace

int erase_chip(uint32 address)
{
    (void)address;
    sectorSumsForgetAll();
    return runCommand(0, FLASHCTL_CMD_ERASE_CHIP, CHIP_POLLS);
}

int erase_sector(uint32 begin, uint32 end)
{
    uint32 stepBytes = (end - begin > ERASE_STEP_BYTES) ? ERASE_STEP_BYTES : end - begin;
    uint32 first = begin & ~(FLASH_SECTOR_BYTES - 1);
    uint32 span = (begin - first) + stepBytes;
    uint32 sectors = (span + FLASH_SECTOR_BYTES - 1) / FLASH_SECTOR_BYTES;
    sectorSumsForget(first, sectors * FLASH_SECTOR_BYTES);
    for (uint32 k = 0; k < sectors; ++k)
        if (runCommand(first + k * FLASH_SECTOR_BYTES, FLASHCTL_CMD_ERASE_SECTOR, SECTOR_POLLS) !=
            0)
            return 1;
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
    // Forgotten before the part changes anything: a write that fails half-way leaves no
    // remembered checksum behind either.
    sectorSumsForget(address, 4 * count);
#if FLASH_STRAY_WRITE_TEST
    if (address == 0) (void)flashWrite(FLASH_SECTOR_BYTES, count, 4, 0);
#endif
    if (programWords(address, count) != 0 && verify != 1) return 1;
    // The read-back finds any word the part failed to program.
    if (verify == 1) return compareWords(address, count);
    return 0;
}
