// The agent's decoder of compressed blocks ('Z' frames): the LZ4 block format, written for the
// agent: no heap, no library, input and output bounded by their lengths. Built for the board
// and, unchanged, for the host's fuzz target.
#ifndef BLOCKINFLATE_H
#define BLOCKINFLATE_H

#include <stdint.h>

extern "C" {
// Inflates the LZ4 block in[0..inBytes) into out[0..outBytes), which it must fill exactly. A
// copy may reach back before out[0] into history[0..historyBytes), the bytes just before it
// (history[historyBytes - 1] is the one right before out[0]). Returns 0, or 1 when the block
// does not inflate to exactly outBytes within those bounds: it then may have written any of
// out, and never a byte outside it, nor read one outside in and history. `service` (may be
// null) is called after every 64 bytes made, so that the agent takes in the UART's bytes.
int inflateBlock(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes,
                 const uint8_t* history, uint32_t historyBytes, void (*service)(void));
}

#endif
