// The analog test program: sets up the UART, then measures its channel table over and over.
#include "firmware/analogtest/APB_Analog.h"
#include "firmware/analogtest/brdTb.h"
#include "firmware/common/brdAddrDec.h"
#include "firmware/common/brdDefs.h"
#include "firmware/drivers/pendctl.h"
#include "firmware/drivers/serport.h"

// The channels measured on every pass, in this order; written by brdMeasAnalogChans.
analog_ch_desc adata[11] = {
    {AMUX_CH_AV8, 128, ANALOG_CH_TYPE_VOLTAGE, 0}, {AMUX_CH_AT8, 128, ANALOG_CH_TYPE_TEMP, 0},
    {AMUX_CH_AT9, 128, ANALOG_CH_TYPE_TEMP, 0},    {AMUX_CH_INT_TEMP, 128, ANALOG_CH_TYPE_TEMP, 0},
    {AMUX_CH_AV7, 128, ANALOG_CH_TYPE_VOLTAGE, 0}, {AMUX_CH_AC7, 128, ANALOG_CH_TYPE_CURRENT, 0},
    {AMUX_CH_AV9, 128, ANALOG_CH_TYPE_VOLTAGE, 0}, {AMUX_CH_AC9, 128, ANALOG_CH_TYPE_CURRENT, 0},
    {AMUX_CH_AV6, 128, ANALOG_CH_TYPE_VOLTAGE, 0}, {AMUX_CH_AC6, 128, ANALOG_CH_TYPE_CURRENT, 0},
    {AMUX_CH_NONE, 1, ANALOG_CH_TYPE_CURRENT, 0},
};

int main()
{
    uart_cfg(UARTA_BASE, 23);  // 8 data bits, no parity, about 57600 baud
    for (;;) {
        brdMeasAnalogChans(adata);
    }
}

// Interrupt line 0: the status is read but not acted on; only the NVIC's pending bit is
// cleared. The program enables no source, so this runs only if someone else enables one.
extern "C" void IRQ_Handler(void)
{
    uint32 status = interrupt_irq_status(IRQ_BASE);
    (void)status;
    PUT_UINT32(CORTEXM1_NVEC_IRQ_CLR_PENDING, CM1_IRQ0_MASK);
}
