#include "firmware/support/agentuart.h"

#include "firmware/common/brdAddrDec.h"
#include "firmware/drivers/serportRegs.h"
#include "protocol/LoaderProtocol.h"

namespace {

uint32 currentBaudValue = AGENT_UART_BAUD_VALUE;

// The frame idle limit, counted in passes of one loop of known length, as the board has no
// timer: each pass reads STATUS once and then runs IDLE_PASS_NOPS no-operations, in one
// straight stretch of code, IDLE_PASS_INSTRUCTIONS instructions in all. The count takes 3
// cycles an instruction of the 22 MHz core, the figure boardsim --paced charges. The stretch
// keeps the STATUS reads far apart, so that the loop computes rather than polls (boardsim
// counts its time instead of moving it on to the next byte unseen by the count), and is
// cheap to emulate, so that boardsim runs it faster than the board would and the count never
// falls behind the host's clock.
const uint32 IDLE_PASS_NOPS = 64;
const uint32 IDLE_PASS_INSTRUCTIONS = IDLE_PASS_NOPS + 5;  // ldr, tst, bne, subs, bne
const uint32 IDLE_LIMIT_PASSES =
    loader::FRAME_IDLE_LIMIT_MS * (SYSCLK / 1000u) / (3u * IDLE_PASS_INSTRUCTIONS);

}  // namespace

// Not inlined: the compiler takes the stretch for three instructions and would branch over it
// too short.
__attribute__((noinline)) uint32 agentUartAwaitFrameByte(void)
{
    register uint32 left asm("r0") = IDLE_LIMIT_PASSES;
    register uint32 status asm("r1") = UARTA_BASE + UART_STATUS_OFFSET;
    register uint32 ready asm("r2") = UART_STATUS_RXREADY_MASK;
    asm volatile("1:\n\t"
                 "ldr r3, [%[status]]\n\t"
                 "tst r3, %[ready]\n\t"
                 "bne 2f\n\t"
                 ".rept %c[nops]\n\t"
                 "nop\n\t"
                 ".endr\n\t"
                 "subs %[left], #1\n\t"
                 "bne 1b\n"
                 "2:\n\t"
                 : [left] "+l"(left)
                 : [status] "l"(status), [ready] "l"(ready), [nops] "i"(IDLE_PASS_NOPS)
                 : "r3", "cc", "memory");
    return left != 0;
}

namespace {

// Busy-waits at least `cycles` core cycles: each pass takes two or more (subtract, branch).
void spinCycles(uint32 cycles)
{
    for (volatile uint32 n = cycles / 2; n != 0; --n) {}
}

#if AGENT_RECEIVE_RING
// The longest frame the host keeps on the line: a load block in checked framing.
const uint32 LONGEST_FRAME_BYTES = 137u;
const uint32 RING_MASK = AGENT_RX_RING_BYTES - 1u;
static_assert((AGENT_RX_RING_BYTES & RING_MASK) == 0, "the ring's size is a power of two");

uint8 ring[AGENT_RX_RING_BYTES];
uint32 ringIn, ringOut;  // free-running counts of the bytes put in and taken out
#endif

}  // namespace

void agentUartSetup(void)
{
    currentBaudValue = AGENT_UART_BAUD_VALUE;
    PUT_UINT8(UARTA_BASE + UART_CONTROL1_OFFSET, AGENT_UART_BAUD_VALUE);
    PUT_UINT8(UARTA_BASE + UART_CONTROL2_OFFSET, UART_CONTROL2_8BITS | UART_CONTROL2_NOPARITY);
}

#if AGENT_RECEIVE_RING

uint32 agentUartReceived(void)
{
    // A full ring leaves what came in the UART (a host that keeps more on the line than the
    // depth allows loses it there, as it would without the ring), and is not looked at.
    if (ringIn - ringOut >= AGENT_RX_RING_BYTES) return 0;
    uint32 status;
    GET_UINT32(UARTA_BASE + UART_STATUS_OFFSET, &status);
    return status & UART_STATUS_RXREADY_MASK;
}

void agentUartService(void)
{
    while (agentUartReceived()) {
        uint32 data;
        GET_UINT32(UARTA_BASE + UART_RXDATA_OFFSET, &data);
        ring[ringIn++ & RING_MASK] = static_cast<uint8>(data);
    }
}

uint32 uart_getchar(void)
{
    // The UART is looked at also while the ring holds a backlog, every eighth byte taken (the
    // agent's work on eight bytes takes well under the 16 byte times the FIFO lasts). With
    // nothing in the ring, the wait for the next byte is a loop of a few instructions on
    // STATUS (boardsim tells such loops from work by how close together their reads come).
    if (ringIn == ringOut) {
        while (!agentUartReceived()) {}
        agentUartService();
    } else if ((ringOut & 7u) == 0) {
        agentUartService();
    }
    return ring[ringOut++ & RING_MASK];
}

uint32 agentUartFrameByte(void)
{
    // uart_getchar's own steps, with the limited wait: this runs for every byte of a frame.
    if (ringIn == ringOut) {
        if (!agentUartAwaitFrameByte()) return AGENT_NO_BYTE;
        agentUartService();
    } else if ((ringOut & 7u) == 0) {
        agentUartService();
    }
    return ring[ringOut++ & RING_MASK];
}

void uart_puts(const uint8* buffer, uint32 count)
{
    for (uint32 i = 0; i < count; ++i) {
        // The transmitter frees within a byte time; meanwhile what arrives goes to the ring.
        for (;;) {
            uint8 status;
            GET_UINT8(UARTA_BASE + UART_STATUS_OFFSET, &status);
            if (status & UART_STATUS_TXREADY_MASK) break;
            if (agentUartReceived()) agentUartService();
        }
        PUT_UINT8(UARTA_BASE + UART_TXDATA_OFFSET, buffer[i]);
    }
}

uint32 agentUartSendSome(const uint8* buffer, uint32 count)
{
    uint32 sent = 0;
    for (; sent < count; ++sent) {
        uint8 status;
        GET_UINT8(UARTA_BASE + UART_STATUS_OFFSET, &status);
        if ((status & UART_STATUS_TXREADY_MASK) == 0) break;
        PUT_UINT8(UARTA_BASE + UART_TXDATA_OFFSET, buffer[sent]);
    }
    agentUartService();
    return sent;
}

uint32 agentUartReceiveDepth(void) { return AGENT_RX_RING_BYTES / LONGEST_FRAME_BYTES; }

#else

uint32 agentUartReceived(void) { return 0; }

void agentUartService(void) {}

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

uint32 agentUartFrameByte(void)
{
    if (!agentUartAwaitFrameByte()) return AGENT_NO_BYTE;
    return uart_getchar();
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

uint32 agentUartSendSome(const uint8*, uint32) { return 0; }

uint32 agentUartReceiveDepth(void) { return 1; }

#endif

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
