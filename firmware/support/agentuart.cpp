#include "agentuart.h"

#include "brdAddrDec.h"
#include "serportRegs.h"

void agentUartSetup(void) {
    PUT_UINT8(UARTA_BASE + UART_CONTROL1_OFFSET, AGENT_UART_BAUD_VALUE);
    PUT_UINT8(UARTA_BASE + UART_CONTROL2_OFFSET, UART_CONTROL2_8BITS | UART_CONTROL2_NOPARITY);
}

uint32 uart_getchar(void) {
    uint32 status;
    do {
        GET_UINT32(UARTA_BASE + UART_STATUS_OFFSET, &status);
    } while ((status & UART_STATUS_RXREADY_MASK) == 0);
    uint32 data;
    GET_UINT32(UARTA_BASE + UART_RXDATA_OFFSET, &data);
    return data & 0xFFu;
}

void uart_puts(const uint8 *buffer, uint32 count) {
    for (uint32 i = 0; i < count; ++i) {
        uint8 status;
        do {
            GET_UINT8(UARTA_BASE + UART_STATUS_OFFSET, &status);
        } while ((status & UART_STATUS_TXREADY_MASK) == 0);
        PUT_UINT8(UARTA_BASE + UART_TXDATA_OFFSET, buffer[i]);
    }
}
