#include "firmware/drivers/pendctl.h"

#include "firmware/common/brdAddrDec.h"

void interrupt_irq_enable(uint32 baseAddr, uint32 irqMask)
{
    PUT_UINT32(baseAddr + INTERRUPT_IRQENABLE_OFFSET, irqMask);
}

void interrupt_irq_disable(uint32 baseAddr, uint32 irqMask)
{
    PUT_UINT32(baseAddr + INTERRUPT_IRQENABLECLR_OFFSET, irqMask);
}

uint32 interrupt_irq_status(uint32 baseAddr)
{
    uint32 status;
    GET_UINT32(baseAddr + INTERRUPT_IRQSTATUS_OFFSET, &status);
    return status;
}

void cm1_irq_enable(uint32 irqMask) { PUT_UINT32(CORTEXM1_NVEC_IRQ_SET_ENABLE, irqMask); }

void cm1_irq_disable(uint32 irqMask) { PUT_UINT32(CORTEXM1_NVEC_IRQ_CLR_ENABLE, irqMask); }
