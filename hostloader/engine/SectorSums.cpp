// Sector checksums asked right behind the last block of each stretch a load writes, on the
// window: the agent answers them in order while the next frames arrive into its ring. An
// answer that agrees with the image proves the stretch as the region checksum would, and the
// agent remembers it, so that the load's closing region checksum need not read it again. One
// that differs ends the load, naming the stretch.
#include <algorithm>

#include "hostloader/engine/LoaderEngine.h"

namespace romlift {

void LoaderEngine::StageSum(bool flash, const SectorSum& sum, WindowFrame& entry)
{
    entry.kind = WindowFrame::Kind::Sum;
    entry.address = sum.start;
    entry.end = sum.end;
    entry.blockBytes = 0;
    entry.sum = sum.imageCrc;
    entry.framed = true;
    entry.length = loader::buildSectorChecksumsRequest(entry.frame, flash, sum.start, sum.end);
}

bool LoaderEngine::TakeSumAnswer(const WindowFrame& entry, std::vector<SectorSum>& sums)
{
    const uint32_t end = static_cast<uint32_t>(entry.end);
    if (m_chStatus == loader::ST_SECTOR_CHECKSUMS) {
        const uint32_t board = loader::getBigEndian32(answer_ + 3);
        if (board != entry.sum) {
            ShowChecksumMismatch(entry.address, end, board, entry.sum);
            return false;
        }
        const auto sum = std::find_if(sums.begin(), sums.end(), [&](const SectorSum& s) {
            return s.start == entry.address && s.end == end;
        });
        if (sum != sums.end()) sum->confirmed = true;
        return true;
    }
    // Refused: the stretch stays unproven, and the closing region checksum reads it.
    if (m_chStatus == loader::ST_REFUSED) return true;
    return Fail(Ending::UnexpectedAnswer, "Sector Compare Failed - Unexpected Response!");
}

bool LoaderEngine::ProveWritten(uint32_t start, uint32_t end, bool flash, uint32_t imageCrc,
                                bool* proven)
{
    *proven = false;
    if (!flash || !agentSectorChecksums_ || loader::sectorPieces(start, end) != 1) return true;
    uint32_t board = 0;
    bool answered = false;
    if (!BoardSectorChecksums(start, end, flash, &board, &answered)) return false;
    if (!answered) return true;
    if (board != imageCrc) {
        ShowChecksumMismatch(start, end, board, imageCrc);
        return false;
    }
    *proven = true;
    return true;
}

}  // namespace romlift
