// The loader agent's command executor and the buffers and words it shares with the memory
// routines (SRAM routines, flash driver). All state is static; nothing is allocated.
#ifndef CMDAGENT_H
#define CMDAGENT_H

#include "firmware/common/brdDefs.h"

#define GLBL_SERIAL_BUFFER_BYTES 136u  // longest frame 135, longest answer 132 (+2 CRC bytes)
#define GLBL_DATA_BUFFER_WORDS   128u  // 128 one-byte items
// The received data: a frame's items, or the 4 KiB a 'Z' frame inflates to.
#define GLBL_RX_DATA_BUFFER_WORDS 1024u

extern "C" {
extern uint8 glblRxSerialBuffer[GLBL_SERIAL_BUFFER_BYTES];
extern uint8 glblTxSerialBuffer[GLBL_SERIAL_BUFFER_BYTES];
extern uint32 glblSlaveRxDataBuffer[GLBL_RX_DATA_BUFFER_WORDS];
extern uint32 glblSlaveTxDataBuffer[GLBL_DATA_BUFFER_WORDS];

extern uint32 glblCmdCommand;     // command character of the frame being handled
extern uint32 glblCmdMemoryType;  // 1 = flash, 0 = SRAM
extern uint32 glblCmdDataLength;  // N, data bytes
extern uint32 glblCmdDataWidth;   // W, item width 1, 2 or 4
extern uint32 glblCmdAddress;
extern uint32 glblRspDataLength;  // item count of the answer's data
extern uint32 glblRspDataWidth;   // item width of the answer's data

// Words 0-3 of glblSlaveTxDataBuffer := a, b, c, d; answer width and item count := 4.
void fill4x4GlblSlaveTxDataBuffer(uint32 a, uint32 b, uint32 c, uint32 d);
// Words 0-3 := 0; answer width and item count := 0.
void empty4x4GlblSlaveTxDataBuffer(void);

// Reads one frame (or one stray byte) from the loader UART and sends its answer; an erase
// range is worked off to its end within one call.
void executeSlaveResponse(void);

// Builds the answer with this status from the glblRsp words and glblSlaveTxDataBuffer (option
// byte from the item count, width and bit 5 of outcomeBits) and sends it; withCrc appends the
// CRC-16 of the whole answer (checked framing).
void agentSendAnswer(uint32 status, uint32 outcomeBits, uint32 withCrc);
}

#endif
