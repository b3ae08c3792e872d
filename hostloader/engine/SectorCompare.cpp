// A load on a checked line, sector by sector: the agent's CRC-32 of every 64 KiB sector the
// image touches ('S' frames) against the image's, and only the sectors that differ erased and
// written. A sector the image covers in part is erased whole, so what the board holds there
// outside the image is read back first (unless the agent says it is erased) and written
// again with the image's bytes. Sectors the agent reports erased are not erased again. Blocks
// left erased are not sent. The region checksum of the whole image ends the load, whatever
// was skipped. On a window each written piece's checksum is asked behind its last block; when
// every piece had such an answer (or the compare's) after its last write, the closing region
// checksum lets the agent use the sector checksums it remembers.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "hostloader/engine/LoaderEngine.h"

namespace romlift {

namespace {

constexpr uint32_t SECTOR = loader::SECTOR_BYTES;

struct Piece {
    uint32_t start, end;
    uint32_t imageCrc;
    bool same;
    bool blank = false;  // the board says it holds erased bytes only
    // The board's checksum of the piece agreed with the image after anything this load wrote
    // there (the compare's for a piece left alone, one behind its last block for one written).
    bool proven = false;
    uint32_t patch = 0;  // a whole sector rewritten from the agent's copy: its changed pieces
};

std::vector<Piece> PiecesOf(uint32_t start, uint32_t end)
{
    std::vector<Piece> pieces;
    for (uint64_t at = start; at < end;) {
        const uint64_t sectorEnd = (at / SECTOR + 1) * SECTOR;
        const uint32_t pieceEnd = static_cast<uint32_t>(std::min<uint64_t>(sectorEnd, end));
        pieces.push_back(Piece{static_cast<uint32_t>(at), pieceEnd, 0, false, false});
        at = pieceEnd;
    }
    return pieces;
}

uint32_t ErasedCrc(uint32_t bytes)
{
    const std::vector<uint8_t> erased(bytes, 0xFF);
    return loader::crc32(erased.data(), erased.size());
}

bool AllBlank(const std::vector<Piece>& pieces, size_t first, size_t last)
{
    for (size_t k = first; k <= last; ++k)
        if (!pieces[k].blank) return false;
    return true;
}

bool AllErasedBytes(const std::vector<uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

struct ReadBack {
    std::vector<uint8_t>* bytes;
    size_t skip;  // bytes read before the wanted ones (the read starts on a whole word)
};

void KeepReadBytes(void* context, const uint8_t* bytes, size_t count)
{
    auto* back = static_cast<ReadBack*>(context);
    const size_t dropped = std::min(back->skip, count);
    back->skip -= dropped;
    back->bytes->insert(back->bytes->end(), bytes + dropped, bytes + count);
}

}  // namespace

bool LoaderEngine::AskChecksums(const std::function<size_t()>& build, uint32_t count,
                                uint8_t status, const char* unexpected, bool& knows,
                                bool damageEnds, uint32_t* crcs, bool* answered)
{
    *answered = false;
    for (int attempt = 0;; ++attempt) {
        WriteExtensionFrame(build());
        if (ReadResponse(4 * count, true)) {
            if (m_chStatus == status) {
                for (uint32_t i = 0; i < count; ++i)
                    crcs[i] = loader::getBigEndian32(answer_ + 3 + 4 * i);
                *answered = true;
                return true;
            }
            if (m_chStatus == loader::ST_REFUSED) return true;
            return Fail(Ending::UnexpectedAnswer, unexpected);
        }
        if (!nacked_ && !damagedAnswer_) return false;
        if (attempt < LINE_REPEATS) {
            if (!Resynchronise()) return false;
            continue;
        }
        if (!nacked_ && damageEnds) return false;
        if (!Resynchronise()) return false;
        // Refused every time: an agent without the frame.
        if (nacked_) knows = false;
        return true;
    }
}

bool LoaderEngine::BoardSectorChecksums(uint32_t start, uint32_t end, bool flash, uint32_t* crcs,
                                        bool* answered)
{
    // Refused: the sectors count as differing; an agent without 'S' gets every sector written.
    return AskChecksums(
        [&] { return loader::buildSectorChecksumsRequest(m_serial.m_txBuf, flash, start, end); },
        loader::sectorPieces(start, end), loader::ST_SECTOR_CHECKSUMS,
        "Sector Compare Failed - Unexpected Response!", agentSectorChecksums_, true, crcs,
        answered);
}

bool LoaderEngine::ProbeCompression(bool flash, uint32_t address)
{
    if (agentCompression_ != Knows::Unknown) return true;
    for (int attempt = 0;; ++attempt) {
        // A compressed write of no data, asking for the largest blocks: 'W' from an agent that
        // takes them (and stored blocks), 'x' from one of the first agents with 'Z', which
        // inflate no more than 512 bytes (and write nothing for a block without data), NACK
        // from one without 'Z'.
        WriteExtensionFrame(loader::buildCompressedWrite(m_serial.m_txBuf, flash, address,
                                                         loader::MAX_INFLATED_BYTES, nullptr, 0));
        if (ReadResponse(0, true)) {
            const bool large = m_chStatus == loader::ST_WRITE_VERIFY_PASSED;
            const bool small = m_chStatus == loader::ST_WRITE_VERIFY_FAILED;
            agentCompression_ = large || small ? Knows::Yes : Knows::No;
            agentInflateLimit_ = large ? loader::MAX_INFLATED_BYTES : loader::SMALL_INFLATED_BYTES;
            agentStoredBlocks_ = large;
            // The refusal answers the question; it is no failure of the load.
            if (small) SetStatus("Compressed Blocks of 512 Bytes");
            return true;
        }
        if (!nacked_ && !damagedAnswer_) return false;
        const bool refused = nacked_;
        if (!Resynchronise()) return false;
        if (attempt < LINE_REPEATS) continue;
        // Refused every time: an agent without compressed blocks. Plain blocks it is.
        agentCompression_ = refused ? Knows::No : Knows::Unknown;
        return refused;
    }
}

bool LoaderEngine::ReadOutside(uint32_t from, uint32_t to, bool flash, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (agentSectorChecksums_) {
        uint32_t crc = 0;
        bool answered = false;
        if (!BoardSectorChecksums(from, to, flash, &crc, &answered)) return false;
        if (answered && crc == ErasedCrc(to - from)) {
            bytes.assign(to - from, 0xFF);
            return true;
        }
    }
    SetStatus("Reading Back the Rest of the Sector...");
    Refresh();
    const uint32_t wordStart = from & ~3u;
    ReadBack back{&bytes, from - wordStart};
    if (!ReadPieces(wordStart, to - wordStart, flash, KeepReadBytes, &back)) return false;
    if (bytes.size() != to - from)
        return Fail(Ending::BadAnswer, "Read Back Incomplete: the sector is left as it was");
    return true;
}

bool LoaderEngine::LoadChangedSectors(CImageFile& image, uint32_t base, uint32_t end, bool flash)
{
    const uint64_t origin = image.Position();
    std::vector<Piece> pieces = PiecesOf(base, end);
    // The image's CRC-32 of each piece and of the whole.
    uint32_t whole = loader::CRC32_INITIAL;
    for (Piece& p : pieces) {
        uint32_t crc = loader::CRC32_INITIAL;
        for (uint32_t done = 0; done < p.end - p.start;) {
            const size_t want = std::min<uint32_t>(p.end - p.start - done, CSerialComm::AREA_BYTES);
            const size_t got = image.Read(m_serial.m_fileBuf, want);
            if (got < want) return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
            crc = loader::crc32Bytes(crc, m_serial.m_fileBuf, got);
            whole = loader::crc32Bytes(whole, m_serial.m_fileBuf, got);
            done += static_cast<uint32_t>(got);
        }
        p.imageCrc = loader::crc32Final(crc);
    }
    whole = loader::crc32Final(whole);

    if (m_linePlan.sectorCompare && agentSectorChecksums_) {
        SetStatus("Comparing Sectors...");
        Refresh();
        for (size_t i = 0; i < pieces.size(); i += loader::MAX_SECTOR_CHECKSUMS) {
            const size_t n = std::min<size_t>(loader::MAX_SECTOR_CHECKSUMS, pieces.size() - i);
            uint32_t crcs[loader::MAX_SECTOR_CHECKSUMS] = {};
            bool answered = false;
            m_nCurAddr = pieces[i].start;
            if (!BoardSectorChecksums(pieces[i].start, pieces[i + n - 1].end, flash, crcs,
                                      &answered))
                return false;
            if (!answered) break;
            for (size_t k = 0; k < n; ++k) {
                Piece& p = pieces[i + k];
                p.same = crcs[k] == p.imageCrc;
                p.proven = p.same;
                p.blank = crcs[k] == ErasedCrc(p.end - p.start);
            }
            sectorsCompared_ += static_cast<uint32_t>(n);
            if (StopHere(LOAD_STOPPED_FORMAT)) return false;
        }
    }

    // Differing sectors the image covers whole, unless the board holds them erased, are
    // patched where only a part of them changed (SectorPatch.cpp). An image that replaces
    // what the board holds shows it in two sectors in a row that go whole: the rest are not
    // looked into (each look costs the agent some 55 ms).
    if (flash && m_linePlan.sectorCompare && agentSectorChecksums_) {
        int wholeInARow = 0;
        for (Piece& p : pieces) {
            if (p.same || p.blank || p.start % SECTOR != 0 || p.end - p.start != SECTOR) continue;
            if (wholeInARow == 2) break;
            if (!image.SeekTo(origin + (p.start - base)))
                return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
            if (!PlanSectorPatch(image, p.start, &p.patch)) return false;
            wholeInARow = p.patch == 0 ? wholeInARow + 1 : 0;
        }
    }

    uint64_t toWrite = 0;
    for (const Piece& p : pieces)
        if (!p.same) toWrite += p.end - p.start;
    sectorsSkipped_ = static_cast<uint32_t>(
        std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return p.same; }));

    if (m_linePlan.compress && toWrite >= loader::SMALL_INFLATED_BYTES &&
        !ProbeCompression(flash, base))
        return false;
    writing_ = true;
    confirmedEnd_ = base;
    ProgressUpdate(LoaderPhase::Load, 0);
    uint64_t written = 0;
    for (size_t i = 0; i < pieces.size();) {
        if (pieces[i].same) {
            ++i;
            continue;
        }
        // A patched sector is a run of its own.
        size_t j = i;
        while (pieces[i].patch == 0 && j + 1 < pieces.size() && !pieces[j + 1].same &&
               pieces[j + 1].patch == 0)
            ++j;
        const uint32_t runStart = pieces[i].start, runEnd = pieces[j].end;
        const size_t first = i;
        i = j + 1;
        // Flash is erased in whole sectors: the run grows to them, with the board's own bytes.
        uint32_t eraseStart = runStart;
        uint64_t eraseEnd = runEnd;
        std::vector<uint8_t> before, after;
        if (flash) {
            eraseStart = runStart & ~(SECTOR - 1);
            eraseEnd = (uint64_t(runEnd) + SECTOR - 1) / SECTOR * SECTOR;
            if (eraseStart < runStart && !ReadOutside(eraseStart, runStart, flash, before))
                return false;
            if (runEnd < eraseEnd &&
                !ReadOutside(runEnd, static_cast<uint32_t>(eraseEnd), flash, after))
                return false;
        }
        // Sectors that hold erased bytes only, inside and outside the image, are written
        // without an erase (300 ms of the board's time each). Programming can only clear bits
        // and every block is verified, so a sector that was not blank after all ends the load
        // with the block's record, and blocks left erased are proven by the region checksum.
        const bool blank =
            flash && AllBlank(pieces, first, j) && AllErasedBytes(before) && AllErasedBytes(after);
        if (written > 0 && StopHere(LOAD_STOPPED_FORMAT)) return false;
        if (pieces[first].patch != 0) {
            bool patched = false;
            if (!PatchSector(image, origin + (runStart - base), runStart, pieces[first].patch,
                             written, toWrite, &patched))
                return false;
            if (patched) {
                if (!ProveWritten(runStart, runEnd, flash, pieces[first].imageCrc,
                                  &pieces[first].proven))
                    return false;
                written += runEnd - runStart;
                continue;
            }
        }
        if (!image.SeekTo(origin + (runStart - base)))
            return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
        LoadSource source(before, image, runEnd - runStart, after);
        WritePlan plan;
        plan.erased = true;
        plan.regionCheck = false;
        plan.compress = m_linePlan.compress;
        plan.countFrom = runStart;
        plan.countTo = runEnd;
        std::vector<SectorSum> sums;
        if (flash && agentSectorChecksums_) {
            for (size_t k = first; k <= j; ++k)
                sums.push_back(SectorSum{pieces[k].start, pieces[k].end, pieces[k].imageCrc});
            plan.sums = &sums;
        }
        const uint32_t stretchEnd = static_cast<uint32_t>(eraseEnd);
        SetSpan(written, runEnd - runStart, toWrite);
        if (blank) {
            if (!WriteBlocks(source, eraseStart, stretchEnd, flash, plan)) return false;
        } else if (WindowDepth() > 1) {
            plan.eraseAhead = true;
            if (!WriteBlocks(source, eraseStart, stretchEnd, flash, plan)) return false;
        } else {
            if (!EraseSteps(eraseStart, stretchEnd, flash)) return false;
            writing_ = true;
            if (!WriteBlocks(source, eraseStart, stretchEnd, flash, plan)) return false;
        }
        for (size_t k = 0; k < sums.size(); ++k) pieces[first + k].proven = sums[k].confirmed;
        written += runEnd - runStart;
    }
    SetSpan(0, 0, 0);
    if (toWrite < uint64_t(end) - base) {
        char text[96];
        std::snprintf(text, sizeof text, "Sectors Unchanged: %u of %u, not written",
                      static_cast<unsigned>(sectorsSkipped_), static_cast<unsigned>(pieces.size()));
        SetStatus(text);
        Refresh();
    }
    // Only the agent writes the flash while it runs, and it forgets a sector's checksum before
    // it changes a byte there: with every piece proven since its last write, the remembered
    // checksums are those of what the flash holds.
    const bool proven =
        std::all_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.proven; });
    return ConfirmRegion(base, end, flash, whole, flash && proven);
}

}  // namespace romlift
