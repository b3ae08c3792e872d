// The loader agent's byte-stream serial layer on the board's UART (UARTA_BASE): binary bytes
// in and out, no line-end translation, no terminator.
#ifndef AGENTUART_H
#define AGENTUART_H

#include "firmware/common/brdDefs.h"

#define AGENT_UART_BAUD_VALUE 23u  // SYSCLK / (16 * 24): about 57600 baud

extern "C" {
// 8 data bits, no parity, AGENT_UART_BAUD_VALUE.
void agentUartSetup(void);
// Waits without limit for the next byte; returns it as 0 to 255.
uint32 uart_getchar(void);
// Sends exactly count bytes of buffer, in order and unchanged.
void uart_puts(const uint8* buffer, uint32 count);
// Waits until the last byte handed to the UART has left the line, then writes baudValue to
// CONTROL1 (8-bit): the UART runs at SYSCLK / (16 x (baudValue + 1)) from then on.
void agentUartSwitchBaud(uint32 baudValue);
}

#endif
