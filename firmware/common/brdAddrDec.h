// The board's address map: memories, the peripherals on the APB bus and the core's NVIC.
#ifndef BRDADDRDEC_H
#define BRDADDRDEC_H

#define REMAP0_BASE    0x00000000u  // remappable region at address zero
#define FLASH_BASE     0x00000000u  // on-chip flash
#define SRAM_BASE      0x10000000u  // external SRAM
#define NVM_BASE       0x20000000u  // non-volatile memory block
#define PWM_BASE       0xA0000000u
#define UARTA_BASE     0xA1000000u  // the board's one UART
#define TIMER1_BASE    0xA2000000u
#define IRQ_BASE       0xA3000000u  // interrupt controller
#define REMAP_CFG_BASE 0xA4000000u
#define GPIO0_BASE     0xA5000000u
#define GPIO1_BASE     0xA6000000u
#define ANALOG_BASE    0xA7000000u
#define UNDEFINED_BASE 0xA8000000u  // first address above the peripherals

// Sizes of the memories on this board (the emulated board's SRAM is 16 MiB).
#define FLASH_SIZE 0x01000000u  // 16 MiB
#define SRAM_SIZE  0x01000000u  // 16 MiB
#define NVM_SIZE   0x00100000u  // 1 MiB: the firmware's code, data and stack

#define CORTEXM1_NVEC_IRQ_SET_ENABLE  0xE000E100u
#define CORTEXM1_NVEC_IRQ_CLR_ENABLE  0xE000E180u
#define CORTEXM1_NVEC_IRQ_SET_PENDING 0xE000E200u
#define CORTEXM1_NVEC_IRQ_CLR_PENDING 0xE000E280u
#define CM1_IRQ0_MASK                 0x00000001u

#endif
