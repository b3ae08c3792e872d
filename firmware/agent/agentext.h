// The frames beyond the plain frames ('K' checked mode, 'B' line speed, 'C' region checksum,
// 'D' receive depth, 'S' sector checksums, 'Z' compressed write, 'Q' and 'P' in
// sectorpatch.cpp) and the state of the line they
// set. Linked into the extended agent image
// only; the command executor calls these only when built with AGENT_EXTENSIONS=1.
#ifndef AGENTEXT_H
#define AGENTEXT_H

#include "firmware/common/brdDefs.h"
#include "protocol/LoaderProtocol.h"

extern "C" {
// 1 while checked mode is on: every frame and answer carries the CRC-16.
uint32 agentLineChecked(void);
// A frame was accepted: the line works at its present speed.
void agentLineAccepted(void);
// `bytes` more bytes were refused (each NACK with the bytes of its frame). After a speed
// change whose first frame does not arrive, or after LINE_RESET_REFUSED_BYTES in a row, the
// agent returns to its start-up state: plain mode, 57600 baud.
void agentLineRefused(uint32 bytes);
// The row of an extension frame this agent knows, or null (its command byte is refused).
const commandEntry* agentFindExtension(uint32 command);
// The CRC-32 of count bytes of the memory the frame names (glblCmdMemoryType) from address.
uint32 agentMemoryCrc32(uint32 address, uint32 count);
// Carries out the accepted extension frame held in the glblCmd words and
// glblSlaveRxDataBuffer, and sends its answers.
void agentCarryOutExtension(void);
// Takes the rest of a 'Z' frame (compressed write) whose command byte was just read: 1 when
// its sum and CRC hold; *taken counts its bytes so far (a refusal NACKs them). Built with
// AGENT_COMPRESSED_WRITE=0 (an agent without 'Z'): takes nothing more and returns 0.
uint32 agentReadCompressedWrite(uint32* taken);
// Inflates the 'Z' frame just read into glblSlaveRxDataBuffer, writes and verifies it as 'W'
// does its items, and answers 'W', or 'x' with the record of the first difference, or of the
// frame's address for a block that does not inflate or lies outside the memory.
void agentCarryOutCompressedWrite(void);
}

#endif
