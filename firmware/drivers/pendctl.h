// Interrupt routines: enable, disable and read sources at the board's interrupt controller
// (IRQ_BASE) and enable or disable lines at the core's NVIC. Every enable and disable writes
// the mask unchanged in one 32-bit access: the registers act only on the 1 bits written.
#ifndef PENDCTL_H
#define PENDCTL_H

#include "firmware/common/brdDefs.h"

// Interrupt controller registers, offsets from its base address, all 32-bit.
#define INTERRUPT_FIQSOFTINT_OFFSET    0x00u
#define INTERRUPT_FIQSOFTINTCLR_OFFSET 0x04u
#define INTERRUPT_FIQENABLE_OFFSET     0x08u
#define INTERRUPT_FIQENABLECLR_OFFSET  0x0Cu
#define INTERRUPT_FIQRAWSTATUS_OFFSET  0x10u
#define INTERRUPT_FIQSTATUS_OFFSET     0x14u
#define INTERRUPT_IRQSOFTINT_OFFSET    0x18u
#define INTERRUPT_IRQSOFTINTCLR_OFFSET 0x1Cu
#define INTERRUPT_IRQENABLE_OFFSET     0x20u
#define INTERRUPT_IRQENABLECLR_OFFSET  0x24u
#define INTERRUPT_IRQRAWSTATUS_OFFSET  0x28u
#define INTERRUPT_IRQSTATUS_OFFSET     0x2Cu

extern "C" {
void interrupt_irq_enable(uint32 baseAddr, uint32 irqMask);
void interrupt_irq_disable(uint32 baseAddr, uint32 irqMask);
uint32 interrupt_irq_status(uint32 baseAddr);
void cm1_irq_enable(uint32 irqMask);
void cm1_irq_disable(uint32 irqMask);
}

#endif
