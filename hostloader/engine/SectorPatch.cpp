// A differing flash sector that the image covers whole, rewritten from the agent's own copy
// of it: the CRC-32 of each 4 KiB piece ('Q') against the image's says which pieces changed;
// when fewer than three quarters did, the agent copies the sector, erases it and programs the
// unchanged pieces back ('P'), and only the changed pieces go on the line, as ordinary blocks
// into erased flash. Everything stays checked as a whole-sector write is: the patch's answer
// echoes the sector and the pieces kept, every word programmed back is verified by the agent,
// and the load's region checksum covers the whole image, so a piece wrongly taken for
// unchanged fails the load. Where the patch did not happen as asked, the sector is written
// whole from the image (whose bytes the unchanged pieces hold).
#include <bitset>
#include <cstdio>

#include "hostloader/engine/LoaderEngine.h"

namespace romlift {

namespace {

constexpr uint32_t PIECE = loader::PATCH_PIECE_BYTES;
constexpr uint32_t PIECES = loader::PATCH_PIECES;

// A sector is patched while fewer than this many of its pieces changed: beyond, the copy's
// erase and programming cost more board time than the few pieces save on the line.
constexpr uint32_t PATCH_BELOW_CHANGED = PIECES * 3 / 4;

}  // namespace

bool LoaderEngine::BoardPieceChecksums(uint32_t sector, uint32_t* crcs, bool* answered)
{
    // Refused, or damaged every time: the sector goes whole; an agent without 'Q' gets whole
    // sectors from then on.
    return AskChecksums(
        [&] {
            return loader::buildPieceChecksumsRequest(m_serial.m_txBuf, true, sector,
                                                      sector + loader::SECTOR_BYTES);
        },
        PIECES, loader::ST_PIECE_CHECKSUMS, "Piece Compare Failed - Unexpected Response!",
        agentSectorPatch_, false, crcs, answered);
}

bool LoaderEngine::PlanSectorPatch(CImageFile& image, uint32_t sector, uint32_t* changed)
{
    *changed = 0;
    if (!agentSectorPatch_) return true;
    uint32_t imageCrcs[PIECES];
    for (uint32_t i = 0; i < PIECES; ++i)
        if (!ImageChecksum(image, PIECE, &imageCrcs[i])) return false;
    uint32_t boardCrcs[PIECES] = {};
    bool answered = false;
    m_nCurAddr = sector;
    if (!BoardPieceChecksums(sector, boardCrcs, &answered)) return false;
    if (!answered) return true;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < PIECES; ++i)
        if (boardCrcs[i] != imageCrcs[i]) bits |= 1u << i;
    // No piece differs although the sector did: the answers disagree, so the sector goes whole.
    const size_t count = std::bitset<PIECES>(bits).count();
    if (count > 0 && count < PATCH_BELOW_CHANGED) *changed = bits;
    return true;
}

bool LoaderEngine::PatchSector(CImageFile& image, uint64_t imagePosition, uint32_t sector,
                               uint32_t changed, uint64_t done, uint64_t total, bool* patched)
{
    *patched = false;
    const uint32_t keep = ~changed & loader::ALL_PATCH_PIECES;
    char text[96];
    std::snprintf(text, sizeof text, "Patching Sector 0x%08X: %u of %u Pieces Changed",
                  static_cast<unsigned>(sector),
                  static_cast<unsigned>(std::bitset<PIECES>(changed).count()),
                  static_cast<unsigned>(PIECES));
    SetStatus(text);
    Refresh();
    m_nCurAddr = sector;
    for (int attempt = 0;; ++attempt) {
        WriteExtensionFrame(loader::buildSectorPatch(m_serial.m_txBuf, sector, keep));
        if (ReadResponse(0, true)) {
            if (m_chStatus == loader::ST_SECTOR_PATCHED) {
                const uint32_t where = loader::getBigEndian32(answer_ + 3);
                const uint32_t kept = loader::getBigEndian32(answer_ + 7);
                if (where == sector && kept == keep) break;
                std::snprintf(text, sizeof text,
                              "Load Failed ! the patch of sector 0x%08X acted on sector 0x%08X, "
                              "pieces kept 0x%04X",
                              static_cast<unsigned>(sector), static_cast<unsigned>(where),
                              static_cast<unsigned>(kept));
                return Fail(Ending::BoardFailed, text);
            }
            // Refused, its erase failed, or a word did not program back: the sector goes whole
            // (its erase and verified blocks show whether the flash itself fails).
            if (m_chStatus == loader::ST_REFUSED || m_chStatus == loader::ST_WRITE_VERIFY_FAILED) {
                recordEnded_ = false;
                return true;
            }
            return Fail(Ending::UnexpectedAnswer, "Sector Patch Failed - Unexpected Response!");
        }
        if (!nacked_ && !damagedAnswer_) return false;
        // Refused: the agent did nothing and the same frame goes again. A damaged answer: the
        // agent may have patched, or failed part-way; the whole sector puts it right.
        const bool again = nacked_ && attempt < LINE_REPEATS;
        if (!Resynchronise()) return false;
        if (again) continue;
        if (nacked_) agentSectorPatch_ = false;
        return true;
    }

    // The changed pieces, each run of them as blocks into the erased flash.
    for (uint32_t i = 0; i < PIECES;) {
        if ((changed & (1u << i)) == 0) {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < PIECES && (changed & (1u << j)) != 0) ++j;
        const uint32_t start = sector + i * PIECE, end = sector + j * PIECE;
        if (!image.SeekTo(imagePosition + i * PIECE))
            return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
        LoadSource source(image, end - start);
        WritePlan plan;
        plan.erased = true;
        plan.regionCheck = false;
        plan.compress = m_linePlan.compress;
        SetSpan(done + i * PIECE, end - start, total);
        if (!WriteBlocks(source, start, end, true, plan)) return false;
        i = j;
    }
    *patched = true;
    return true;
}

}  // namespace romlift
