// The emulated board's flash device: a 16 MiB NOR array mapped for reading at FLASH_BASE and a
// command interface just above it. Erased bytes read 0xFF, programming can only clear bits,
// and erasing works on whole 64 KiB sectors. Chip addresses have 24 bits; higher address bits
// are not decoded, so an address wraps around the chip.
#ifndef FLASHDEV_H
#define FLASHDEV_H

#define FLASH_CHIP_BYTES   0x01000000u
#define FLASH_CHIP_MASK    0x00FFFFFFu
#define FLASH_SECTOR_BYTES 0x00010000u

#define FLASHCTL_BASE          0x01000000u  // command interface, 32-bit registers
#define FLASHCTL_ADDR_OFFSET   0x00u        // chip byte address of the next command
#define FLASHCTL_DATA_OFFSET   0x04u        // word to program
#define FLASHCTL_CMD_OFFSET    0x08u        // writing a command starts it
#define FLASHCTL_STATUS_OFFSET 0x0Cu

#define FLASHCTL_CMD_PROGRAM      0x1u  // AND the data word into the word at ADDR (aligned)
#define FLASHCTL_CMD_ERASE_SECTOR 0x2u  // the 64 KiB sector holding ADDR reads all 0xFF
#define FLASHCTL_CMD_ERASE_CHIP   0x3u

#define FLASHCTL_STATUS_BUSY_MASK  0x1u  // a command is in progress
#define FLASHCTL_STATUS_ERROR_MASK 0x2u  // the last command failed

#endif
