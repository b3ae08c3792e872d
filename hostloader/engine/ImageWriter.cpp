// Writing an image block by block. Every block address is counted here, never taken from an
// answer.
//
// On a checked line the next block's frame goes out while the agent still works on the one
// before: at most two frames are outstanding, the agent takes the second from its receive FIFO
// as soon as it has answered the first, and neither the round trip through the serial driver
// nor the host's own work comes between two blocks on the line. Answers come in the order of
// the frames. Anything but a clean 'W' for the oldest outstanding block ends the overlap for a
// moment: the line is drained (the later block's answer with it), the block is settled
// stop-and-wait, and the later block is sent again (the same bytes to the same place: nothing
// changes twice).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hostloader/engine/BoardMemory.h"
#include "hostloader/engine/LoaderEngine.h"
#include "protocol/LoaderProtocol.h"

namespace romlift {

namespace {

// Bytes of the write frame at `address`: a whole block, or where the memory ends within one,
// the largest power of two that still fits (the address and the end are whole words).
uint32_t BlockBytes(uint64_t address, uint64_t memoryEnd)
{
    uint32_t bytes = static_cast<uint32_t>(loader::WRITE_BLOCK_BYTES);
    while (bytes > 4 && address < memoryEnd && address + bytes > memoryEnd) bytes /= 2;
    return bytes;
}

}  // namespace

bool LoaderEngine::StageBlock(CImageFile& image, bool flash, uint64_t memoryEnd, uint32_t end,
                              uint64_t& next, uint32_t& imageCrc, SentBlock& block)
{
    block.address = static_cast<uint32_t>(next);
    // Padding stops at the end of the memory: the last block there is sent shorter.
    block.blockBytes = BlockBytes(next, memoryEnd);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end - next, block.blockBytes));
    const size_t got = image.Read(m_serial.m_fileBuf, n);
    // A file that ends early or fails to read (cut short by another program, a read error)
    // must not be loaded as padding and then reported as written.
    if (got < n) return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
    imageCrc = loader::crc32Bytes(imageCrc, m_serial.m_fileBuf, got);
    std::memset(m_serial.m_fileBuf + got, flash ? 0xFF : 0x00, block.blockBytes - got);
    block.length = BuildWriteBlock(flash, block.address, block.blockBytes);
    std::memcpy(block.frame, m_serial.m_txBuf, block.length);
    next += n;
    block.end = next;
    block.onLine = false;
    return true;
}

void LoaderEngine::SendBlock(SentBlock& block)
{
    std::memcpy(m_serial.m_txBuf, block.frame, block.length);
    WriteFrame(block.length);
    block.onLine = true;
}

bool LoaderEngine::ExchangeBlock(const SentBlock& block, int attemptsMade)
{
    std::memcpy(m_serial.m_txBuf, block.frame, block.length);
    return Exchange(block.length, 0, attemptsMade);
}

bool LoaderEngine::WriteBlocks(CImageFile& image, uint32_t start, uint32_t end, bool flash)
{
    m_nCurAddr = start;
    const uint32_t total = end - start;
    const uint64_t memoryEnd = MemoryEnd(flash, start);
    const bool regionCheck = m_bChecked && m_linePlan.regionCheck;
    const size_t window = m_bChecked && m_linePlan.overlap ? OVERLAP_FRAMES : 1;
    uint32_t imageCrc = loader::CRC32_INITIAL;
    // Counted in 64 bits: a range that ends at FFFFFFFF must not wrap to address 0.
    uint64_t next = start;
    // The blocks staged and not yet settled, oldest first, in line order.
    SentBlock blocks[OVERLAP_FRAMES];
    size_t oldest = 0, staged = 0;
    auto at = [&](size_t i) -> SentBlock& { return blocks[(oldest + i) % OVERLAP_FRAMES]; };
    // Ends the overlap: what the agent still answers to later frames is drained, and those
    // frames go again once the oldest block is settled.
    auto endOverlap = [&] {
        if (staged < 2) return;
        DiscardLateAnswers();
        for (size_t i = 1; i < staged; ++i) at(i).onLine = false;
    };

    while (next < end || staged > 0) {
        // A new block joins while every staged block is on the line; after a stop request
        // none does until the ones outstanding are answered.
        while (staged < window && next < end &&
               (staged == 0 || (at(staged - 1).onLine && !stopRequested_.load()))) {
            SentBlock& block = at(staged);
            if (!StageBlock(image, flash, memoryEnd, end, next, imageCrc, block)) {
                endOverlap();
                return false;
            }
            ++staged;
            SendBlock(block);
        }

        SentBlock& block = at(0);
        m_nCurAddr = static_cast<uint32_t>(block.end);
        bool answered = false;
        if (!block.onLine) {
            answered = ExchangeBlock(block);
        } else {
            answered = ReadResponse();
            if (!answered || m_chStatus != 'W') endOverlap();
            // A refused frame or a damaged answer: the same frame again, as Exchange does.
            if (!answered && RepeatAfterRefusal(0)) answered = ExchangeBlock(block, 1);
        }
        if (!answered) return false;
        // A block that did not verify goes again, unless its record shows that the frame the
        // agent carried out was not this one.
        for (int retry = 0;; ++retry) {
            if (m_chStatus == 'x' && (m_nFailAddr < block.address || m_nFailAddr >= block.end)) {
                ShowWriteElsewhere(block.address, block.blockBytes);
                return false;
            }
            if (m_chStatus != 'x' || retry >= m_nWriteRetries) break;
            ++m_nRetriesMade;
            if (!ExchangeBlock(block)) return false;
        }
        // A block that failed verification ends the load: its record stays in the status line.
        if (m_chStatus == 'x') {
            recordEnded_ = true;
            ending_ = Ending::BoardFailed;
            return false;
        }
        if (m_chStatus != 'W') {
            ShowUnexpectedBlockAnswer(block.address);
            return false;
        }
        confirmedEnd_ = static_cast<uint32_t>(block.end);
        if (regionCheck) SetStatus(BLOCK_WRITTEN_TEXT);
        ProgressUpdate(LoaderPhase::Load,
                       ScaledPercent(static_cast<uint32_t>(block.end - start), total));
        oldest = (oldest + 1) % OVERLAP_FRAMES;
        --staged;
        if (staged == 0 && next < end && StopHere(LOAD_STOPPED_FORMAT)) return false;
    }
    if (!regionCheck) return true;
    uint32_t boardCrc = 0;
    if (!RegionChecksum(start, end, flash, &boardCrc)) return false;
    imageCrc = loader::crc32Final(imageCrc);
    if (boardCrc != imageCrc) {
        ShowChecksumMismatch(start, end, boardCrc, imageCrc);
        return false;
    }
    m_chStatus = 'W';
    SetStatus(StatusText('W'));
    Refresh();
    return true;
}

size_t LoaderEngine::BuildWriteBlock(bool flash, uint32_t address, uint32_t blockBytes)
{
    if (blockBytes == loader::WRITE_BLOCK_BYTES)
        return loader::buildWriteBlock(m_serial.m_txBuf, flash, address, m_serial.m_fileBuf);
    uint8_t payload[loader::MAX_DATA_BYTES];
    loader::reorderWords(m_serial.m_fileBuf, payload, blockBytes);
    return loader::buildFrame(m_serial.m_txBuf, loader::CMD_WRITE_VERIFY,
                              loader::commandOption(flash, blockBytes, 4), address, payload,
                              blockBytes);
}

void LoaderEngine::ShowUnexpectedBlockAnswer(uint32_t address)
{
    char text[160];
    const unsigned status = static_cast<unsigned char>(m_chStatus);
    std::snprintf(
        text, sizeof text, "Load Failed ! block at 0x%08X answered '%c' (0x%02X) instead of 'W'",
        static_cast<unsigned>(address), status >= 0x20 && status < 0x7F ? status : '?', status);
    (void)Fail(Ending::UnexpectedAnswer, text);
}

void LoaderEngine::ShowWriteElsewhere(uint32_t address, uint32_t blockBytes)
{
    char text[200];
    std::snprintf(text, sizeof text,
                  "Load Failed ! a damaged frame for block 0x%08X..0x%08X changed memory at "
                  "0x%08X: expected 0x%08X, found 0x%08X",
                  static_cast<unsigned>(address), static_cast<unsigned>(address + blockBytes),
                  static_cast<unsigned>(m_nFailAddr), static_cast<unsigned>(m_nFailExpected),
                  static_cast<unsigned>(m_nFailFound));
    recordEnded_ = true;
    (void)Fail(Ending::BoardFailed, text);
}

}  // namespace romlift
