// The emulated board's flash driver, called by the loader agent's command executor.
// Results: 0 = success, non-zero = failure.
#ifndef FLASHDRV_H
#define FLASHDRV_H

#include "firmware/common/brdDefs.h"

extern "C" {
// Erases the whole chip; the address is not used.
int erase_chip(uint32 address);
// Erases every sector that overlaps [begin, min(begin + 0x40000, end)).
int erase_sector(uint32 begin, uint32 end);
// verify 0: count flash words from address into glblSlaveTxDataBuffer. verify 1: compares
// them with glblSlaveRxDataBuffer, leaving the failure record of the first difference.
int flashRead(uint32 address, uint32 count, uint32 width, uint32 verify);
// Programs count words of glblSlaveRxDataBuffer; verify 1 reads them back and compares.
int flashWrite(uint32 address, uint32 count, uint32 width, uint32 verify);
}

#endif
