// Polled driver of the board's UART (text form): configuration, byte reception and text
// output in which every line feed is followed by a carriage return.
#ifndef SERPORT_H
#define SERPORT_H

#include "firmware/common/brdDefs.h"

#include "firmware/drivers/serportRegs.h"

extern "C" {
// Baud value: SYSCLK / (16 * (baudRate + 1)); 23 gives about 57600 baud.
void uart_cfg(uint32 baseAddr, uint32 baudRate);
uint32 uart_getchar(uint32 baseAddr);
void uart_puts(uint32 baseAddr, const char* str);
void uartWaitXmt(uint32 baseAddr);
}

#endif
