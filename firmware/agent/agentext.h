// The frames beyond the plain frames ('K' checked mode, 'B' line speed, 'C' region checksum,
// 'D' receive depth) and the state of the line they set. Linked into the extended agent image
// only; the command executor calls these only when built with AGENT_EXTENSIONS=1.
#ifndef AGENTEXT_H
#define AGENTEXT_H

#include "firmware/common/brdDefs.h"

extern "C" {
// 1 while checked mode is on: every frame and answer carries the CRC-16.
uint32 agentLineChecked(void);
// A frame was accepted: the line works at its present speed.
void agentLineAccepted(void);
// `bytes` more bytes were refused (each NACK with the bytes of its frame). After a speed
// change whose first frame does not arrive, or after LINE_RESET_REFUSED_BYTES in a row, the
// agent returns to its start-up state: plain mode, 57600 baud.
void agentLineRefused(uint32 bytes);
// Carries out the accepted extension frame held in the glblCmd words and
// glblSlaveRxDataBuffer, and sends its answers.
void agentCarryOutExtension(void);
}

#endif
