#include "firmware/drivers/serport.h"

void uart_cfg(uint32 baseAddr, uint32 baudRate)
{
    PUT_UINT8(baseAddr + UART_CONTROL1_OFFSET, baudRate & 0xFFu);
    PUT_UINT8(baseAddr + UART_CONTROL2_OFFSET, UART_CONTROL2_8BITS | UART_CONTROL2_NOPARITY);
}

void uartWaitXmt(uint32 baseAddr)
{
    uint8 status;
    do {
        GET_UINT8(baseAddr + UART_STATUS_OFFSET, &status);
    } while ((status & UART_STATUS_TXREADY_MASK) == 0);
}

uint32 uart_getchar(uint32 baseAddr)
{
    uint32 status;
    do {
        GET_UINT32(baseAddr + UART_STATUS_OFFSET, &status);
    } while ((status & UART_STATUS_RXREADY_MASK) == 0);
    uint32 data;
    GET_UINT32(baseAddr + UART_RXDATA_OFFSET, &data);
    return data & 0xFFu;
}

void uart_puts(uint32 baseAddr, const char* str)
{
    uint32 length = 0;
    while (str[length] != 0) ++length;
    for (uint32 i = 0; i < length; ++i) {
        uartWaitXmt(baseAddr);
        PUT_UINT8(baseAddr + UART_TXDATA_OFFSET, str[i]);
        if (str[i] == '\n') {
            uartWaitXmt(baseAddr);
            PUT_UINT8(baseAddr + UART_TXDATA_OFFSET, '\r');
        }
    }
}
