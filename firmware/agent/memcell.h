// SRAM access routines of the loader agent. Items of 1, 2 or 4 bytes, each reached with a bus
// access of exactly its width; item i lies at address + i * width.
#ifndef MEMCELL_H
#define MEMCELL_H

#include "firmware/common/brdDefs.h"

#define SRAM_OK              0
#define SRAM_ERASE_FAILED    6
#define SRAM_VERIFY_BYTE     10
#define SRAM_VERIFY_HALFWORD 11
#define SRAM_VERIFY_WORD     12

extern "C" {
// Zeroes count items and reads them back: 0, or 6 when one is not zero.
int sramErase(uint32 address, uint32 count, uint32 width);
// Items into glblSlaveTxDataBuffer; with verify 1 compared with glblSlaveRxDataBuffer.
int sramRead(uint32 address, uint32 count, uint32 width, uint32 verify);
// Items of glblSlaveRxDataBuffer into SRAM; with verify 1 read back and compared.
int sramWrite(uint32 address, uint32 count, uint32 width, uint32 verify);
}

#endif
