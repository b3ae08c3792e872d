// The agent's frames for rewriting part of a flash sector ('Q' piece checksums, 'P' sector
// patch; rules in protocol/README.md). Linked into the loader agent image built with
// AGENT_SECTOR_PATCH=1 (the default) only.
#ifndef SECTORPATCH_H
#define SECTORPATCH_H

#include "firmware/common/brdDefs.h"

extern "C" {
// 'Q': the CRC-32 of each 4 KiB piece of the accepted frame's range, in one answer.
void agentPieceChecksums(void);
// 'P': copies the sector into the agent's own memory, erases it and programs back (with
// verify) the pieces the bitmap keeps; answers 'P' with the sector and the bitmap, 'x' with
// the record of the first word that did not program back, 'F' for a frame it refuses or an
// erase that failed.
void agentSectorPatch(void);
}

#endif
