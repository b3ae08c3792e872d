// Rewriting part of a flash sector from the agent's own copy of it, so that only the pieces
// that changed cross the line: 'Q' tells the host which 4 KiB pieces differ from its image,
// 'P' erases the sector and puts the others back.
//
// The copy lives in the agent's data (the NVM block), never in the user's SRAM. Every word
// goes back through flashWrite with verify, as a load block does, so a word that did not take
// ends the patch with its record; an unchanged piece that is all erased bytes is only read
// back. Nothing is kept between frames: a patch that fails leaves the host to write the whole
// sector from its image.
#include "firmware/agent/sectorpatch.h"

#include "firmware/agent/agentext.h"
#include "firmware/agent/cmdagent.h"
#include "firmware/agent/memguard.h"
#include "firmware/support/agentuart.h"
#include "firmware/support/flashdrv.h"
#include "protocol/LoaderExtensions.h"

namespace {

constexpr uint32 SECTOR_WORDS = loader::SECTOR_BYTES / 4;
constexpr uint32 PIECE_WORDS = loader::PATCH_PIECE_BYTES / 4;
constexpr uint32 CHUNK_WORDS = GLBL_DATA_BUFFER_WORDS;  // what flashWrite programs at a time
static_assert(PIECE_WORDS % CHUNK_WORDS == 0, "a piece is whole chunks");

uint32 sectorCopy[SECTOR_WORDS];

void refuse()
{
    empty4x4GlblSlaveTxDataBuffer();
    agentSendAnswer(loader::ST_REFUSED, 0, 1);
}

// Copies the sector out of flash, a kilobyte between looks at the UART.
void copySector(uint32 sector)
{
    const volatile uint32* from = reinterpret_cast<const volatile uint32*>(FLASH_BASE + sector);
    for (uint32 i = 0; i < SECTOR_WORDS; ++i) {
        if ((i & 0xFFu) == 0) agentUartService();
        sectorCopy[i] = from[i];
    }
}

// Programs back one chunk of the copy at word `first` of the sector: 0, or 1 with the record
// of the first word that differs.
int programBack(uint32 sector, uint32 first)
{
    uint32 erased = 0xFFFFFFFFu;
    for (uint32 i = 0; i < CHUNK_WORDS; ++i) {
        glblSlaveRxDataBuffer[i] = sectorCopy[first + i];
        erased &= sectorCopy[first + i];
    }
    agentUartService();
    const uint32 address = sector + 4 * first;
    // Erased bytes need no programming; reading them back proves the erase.
    if (erased == 0xFFFFFFFFu) return flashRead(address, CHUNK_WORDS, 4, 1);
    return flashWrite(address, CHUNK_WORDS, 4, 1);
}

}  // namespace

void agentPieceChecksums(void)
{
    const uint32 start = glblCmdAddress;
    const uint32 end = glblSlaveRxDataBuffer[0];
    const uint32 pieces = loader::patchPieces(start, end);
    if (pieces == 0 || pieces > loader::MAX_PIECE_CHECKSUMS ||
        !insideMemory(glblCmdMemoryType, start, end - start)) {
        refuse();
        return;
    }
    uint32 at = start;
    for (uint32 i = 0; i < pieces; ++i) {
        const uint32 to = loader::pieceEndOf(at, end, loader::PATCH_PIECE_BYTES);
        glblSlaveTxDataBuffer[i] = agentMemoryCrc32(at, to - at);
        at = to;
    }
    glblRspDataWidth = 4;
    glblRspDataLength = pieces;
    agentSendAnswer(loader::ST_PIECE_CHECKSUMS, 0, 1);
}

void agentSectorPatch(void)
{
    const uint32 sector = glblCmdAddress;
    const uint32 keep = glblSlaveRxDataBuffer[0];
    if (glblCmdMemoryType != 1 || (sector & (loader::SECTOR_BYTES - 1)) != 0 ||
        (keep & ~loader::ALL_PATCH_PIECES) != 0 || !insideMemory(1, sector, loader::SECTOR_BYTES)) {
        refuse();
        return;
    }
    copySector(sector);
    if (erase_sector(sector, sector + loader::SECTOR_BYTES) != 0) {
        refuse();
        return;
    }
    for (uint32 piece = 0; piece < loader::PATCH_PIECES; ++piece) {
        if ((keep & (1u << piece)) == 0) continue;
        for (uint32 w = 0; w < PIECE_WORDS; w += CHUNK_WORDS) {
            if (programBack(sector, piece * PIECE_WORDS + w) != 0) {
                // The record of the first difference is in the transmit buffer.
                agentSendAnswer(loader::ST_WRITE_VERIFY_FAILED, 0, 1);
                return;
            }
        }
    }
    glblSlaveTxDataBuffer[0] = sector;
    glblSlaveTxDataBuffer[1] = keep;
    glblRspDataWidth = 4;
    glblRspDataLength = 2;
    agentSendAnswer(loader::ST_SECTOR_PATCHED, 0, 1);
}
