// Interrupt sources of the board's interrupt controller, one bit each, and the core's
// interrupt line that the controller's IRQ output drives.
#ifndef BRDTB_H
#define BRDTB_H

#define IRQ_UART_RX_MASK    0x00000001u
#define IRQ_TIMER_TICK_MASK 0x00000002u
#define IRQ_PWM_MASK        0x00000004u
#define IRQ_ANALOG_MASK     0x00000008u

#define CORTEXM1_IRQ0 0x00000001u

#endif
