// The loader agent's byte-stream serial layer on the board's UART (UARTA_BASE): binary bytes
// in and out, no line-end translation, no terminator.
//
// Built two ways. With AGENT_RECEIVE_RING=1 (the agent with the extensions) every byte the
// UART receives goes into a ring in the agent's own memory as soon as the agent looks
// (agentUartService, which every wait of the agent calls: for a byte, for the transmitter,
// for the flash part, and its long loops now and then), so that nothing is lost to the
// UART's 16-byte FIFO while the agent works, and the host may keep frames on the line.
// Without it (the plain agent) the routines read and write the UART directly and
// agentUartService does nothing.
#ifndef AGENTUART_H
#define AGENTUART_H

#include "firmware/common/brdDefs.h"

#define AGENT_UART_BAUD_VALUE 23u  // SYSCLK / (16 * 24): about 57600 baud

#if !defined(AGENT_RECEIVE_RING)
#define AGENT_RECEIVE_RING 0
#endif
#define AGENT_RX_RING_BYTES 16384u  // a power of two
#define AGENT_NO_BYTE       0x100u  // agentUartFrameByte: the line stayed idle

extern "C" {
// 8 data bits, no parity, AGENT_UART_BAUD_VALUE.
void agentUartSetup(void);
// Waits without limit for the next byte; returns it as 0 to 255.
uint32 uart_getchar(void);
// The next byte of a frame already begun: waits as uart_getchar does, but no longer than the
// line's frame idle limit (FRAME_IDLE_LIMIT_MS, protocol/LoaderProtocol.h), counted in board
// time as the board has no timer; AGENT_NO_BYTE when nothing came by then.
uint32 agentUartFrameByte(void);
// Its wait: 1 when the UART holds a received byte within the frame idle limit, else 0. A loop
// that computes between its looks at the UART (boardsim counts its time rather than moving it
// on as for a wait); harnesses that run the agent until it waits stop at its entry.
uint32 agentUartAwaitFrameByte(void);
// Sends exactly count bytes of buffer, in order and unchanged.
void uart_puts(const uint8* buffer, uint32 count);
// Sends of the first count bytes of buffer what the transmitter takes without waiting, and
// takes in what came; returns how many it sent (0 without a ring: the plain agent sends its
// answers whole).
uint32 agentUartSendSome(const uint8* buffer, uint32 count);
// Waits until the last byte handed to the UART has left the line, then writes baudValue to
// CONTROL1 (8-bit): the UART runs at SYSCLK / (16 x (baudValue + 1)) from then on.
void agentUartSwitchBaud(uint32 baudValue);
// Moves what the UART has received into the ring (no-op without one). Cheap when nothing
// came: one STATUS read.
void agentUartService(void);
// Whether the UART holds a received byte the ring has room for (one STATUS read; 0 without
// a ring): for a wait loop that looks at the UART only when something came.
uint32 agentUartReceived(void);
// Frames of the longest kind (a checked load block) the ring holds; 1 without a ring.
uint32 agentUartReceiveDepth(void);
}

#endif
