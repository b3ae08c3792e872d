#include "firmware/support/agentuart.h"

#include "firmware/common/brdAddrDec.h"
#include "firmware/drivers/serportRegs.h"

namespace {

uint32 currentBaudValue = AGENT_UART_BAUD_VALUE;

// Busy-waits at least `cycles` core cycles: each pass takes two or more (subtract, branch).
void spinCycles(uint32 cycles)
{
    for (volatile uint32 n = cycles / 2; n != 0; --n) {}
}

}  // namespace

void agentUartSetup(void)
{
    currentBaudValue = AGENT_UART_BAUD_VALUE;
    PUT_UINT8(UARTA_BASE + UART_CONTROL1_OFFSET, AGENT_UART_BAUD_VALUE);
    PUT_UINT8(UARTA_BASE + UART_CONTROL2_OFFSET, UART_CONTROL2_8BITS | UART_CONTROL2_NOPARITY);
}

uint32 uart_getchar(void)
{
    uint32 status;
    do {
        GET_UINT32(UARTA_BASE + UART_STATUS_OFFSET, &status);
    } while ((status & UART_STATUS_RXREADY_MASK) == 0);
    uint32 data;
    GET_UINT32(UARTA_BASE + UART_RXDATA_OFFSET, &data);
    return data & 0xFFu;
}

void uart_puts(const uint8* buffer, uint32 count)
{
    for (uint32 i = 0; i < count; ++i) {
        uint8 status;
        do {
            GET_UINT8(UARTA_BASE + UART_STATUS_OFFSET, &status);
        } while ((status & UART_STATUS_TXREADY_MASK) == 0);
        PUT_UINT8(UARTA_BASE + UART_TXDATA_OFFSET, buffer[i]);
    }
}

void agentUartSwitchBaud(uint32 baudValue)
{
    // TXREADY comes back when the last byte moves into the shift register; the UART has no
    // flag for the line itself, so wait one byte time (10 bits of 16 x (value + 1) cycles) at
    // the old rate, twice over, before the divisor changes under it.
    uint8 status;
    do {
        GET_UINT8(UARTA_BASE + UART_STATUS_OFFSET, &status);
    } while ((status & UART_STATUS_TXREADY_MASK) == 0);
    spinCycles(2u * 10u * 16u * (currentBaudValue + 1u));
    currentBaudValue = baudValue;
    PUT_UINT8(UARTA_BASE + UART_CONTROL1_OFFSET, baudValue);
}
