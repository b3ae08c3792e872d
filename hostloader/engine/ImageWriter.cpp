// Writing an image block by block. Every block address is counted here, never taken from an
// answer.
//
// On a checked line with an agent that buffers frames, the blocks go out through the window
// (FrameLine.cpp): as many ahead of the answers as the agent holds, so that the line never
// idles while the agent programs a block or erases a sector. A load on such a line erases as
// it goes: before the blocks of each flash sector (SRAM: each 64 KiB) comes the erase frame of
// that part of the range, which the agent carries out while the blocks for it arrive. Answers
// come in the order of the frames; anything but a clean 'W' (or 'E') for the oldest one puts
// the line back in step and sends the rest again (the same bytes to the same place, the same
// erase again before them: nothing changes twice).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hostloader/engine/BoardMemory.h"
#include "hostloader/engine/HiddenFrames.h"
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

// On a checked line the last frames of a range carry only the image's bytes: the largest
// power of two that the bytes left fill, down to a word in flash (whose padding bytes are
// erased flash already, so programming them changes nothing) and to single bytes in SRAM.
uint32_t ExactBlockBytes(uint32_t bytes, uint64_t left, bool flash)
{
    const uint32_t least = flash ? 4 : 1;
    while (bytes > least && bytes > left) bytes /= 2;
    return bytes;
}

}  // namespace

namespace {

bool AllErased(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0xFF) return false;
    return true;
}

}  // namespace

bool LoaderEngine::StageBlock(LoadSource& image, bool flash, uint64_t memoryEnd, uint32_t end,
                              uint64_t& next, uint32_t& imageCrc, WindowFrame& block)
{
    block.kind = WindowFrame::Kind::Block;
    block.address = static_cast<uint32_t>(next);
    // Padding stops at the end of the memory: the last block there is sent shorter.
    uint32_t bytes = BlockBytes(next, memoryEnd);
    if (m_bChecked) bytes = ExactBlockBytes(bytes, end - next, flash);
    const uint64_t position = image.Position();
    const uint32_t most = static_cast<uint32_t>(std::min<uint64_t>(end - next, bytes));
    const size_t got = image.Read(m_serial.m_fileBuf, most);
    // A file that ends early or fails to read (cut short by another program, a read error)
    // must not be loaded as padding and then reported as written.
    if (got < most) return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
    uint32_t n = most;
    for (;;) {
        n = static_cast<uint32_t>(std::min<uint64_t>(end - next, bytes));
        std::memset(m_serial.m_fileBuf + n, flash ? 0xFF : 0x00, bytes - n);
        block.length = BuildWriteBlock(flash, block.address, bytes);
        // On a checked line a frame must not carry, inside its data, a handshake and a whole
        // frame behind it: a shorter frame cuts them apart (a 4-byte one never holds both).
        if (!m_bChecked || bytes <= 4) break;
        uint8_t sent[loader::MAX_CHECKED_FRAME_BYTES];
        std::memcpy(sent, m_serial.m_txBuf, block.length);
        if (!HidesAFrame(sent, loader::appendCrc(sent, block.length))) break;
        bytes /= 2;
    }
    if (n < most && !image.SeekTo(position + n))
        return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
    block.blockBytes = bytes;
    imageCrc = loader::crc32Bytes(imageCrc, m_serial.m_fileBuf, n);
    std::memcpy(block.frame, m_serial.m_txBuf, block.length);
    // What follows may copy from these bytes: the memory holds them whether sent or skipped.
    if (compressing_) compressor_.Append(m_serial.m_fileBuf, block.blockBytes);
    next += n;
    block.end = next;
    return true;
}

bool LoaderEngine::StageCompressed(LoadSource& image, bool flash, bool skipBlank, uint32_t count,
                                   uint64_t& next, uint32_t& imageCrc, WindowFrame& block,
                                   bool& skipped, bool& plain)
{
    uint8_t bytes[loader::MAX_INFLATED_BYTES];
    const uint64_t position = image.Position();
    const size_t got = image.Read(bytes, count);
    if (got < count) return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
    block.kind = WindowFrame::Kind::Block;
    block.address = static_cast<uint32_t>(next);
    block.blockBytes = count;
    skipped = skipBlank && AllErased(bytes, count);
    plain = false;
    if (!skipped) {
        uint8_t packed[loader::MAX_COMPRESSED_BYTES];
        const size_t n = compressor_.Compress(bytes, count, packed);
        // A block that does not shrink goes stored, where the agent takes that.
        const bool stored = agentStoredBlocks_ && (n == 0 || n >= count);
        block.length =
            stored ? loader::buildStoredWrite(block.frame, flash, block.address, bytes, count)
                   : loader::buildCompressedWrite(block.frame, flash, block.address, count, packed,
                                                  static_cast<uint32_t>(n));
        block.framed = true;
        // A block no shorter than its plain frames goes as those (read again), and so does
        // one whose frame carries a handshake and a frame behind it: the plain blocks are
        // cut smaller where they hide one.
        const size_t plainBytes =
            count / loader::WRITE_BLOCK_BYTES * loader::MAX_CHECKED_FRAME_BYTES;
        if ((n == 0 && !stored) || block.length >= plainBytes ||
            HidesAFrame(block.frame, block.length)) {
            plain = true;
            if (!image.SeekTo(position))
                return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
            return true;
        }
    }
    imageCrc = loader::crc32Bytes(imageCrc, bytes, got);
    compressor_.Append(bytes, count);
    next += count;
    block.end = next;
    return true;
}

uint32_t LoaderEngine::CompressedBlockBytes() const
{
    uint32_t bytes = agentInflateLimit_;
    if (WindowDepth() <= 1) return bytes;
    // Enough of them on the line to keep it moving through a sector erase (300 ms: the
    // window's bytes at 460800) and the agent's programming of a block.
    const size_t room = WindowBytes();
    while (bytes > loader::SMALL_INFLATED_BYTES &&
           WINDOW_BLOCKS * (loader::COMPRESSED_FRAME_OVERHEAD + bytes) +
                   loader::MAX_CHECKED_FRAME_BYTES >
               room)
        bytes -= loader::SMALL_INFLATED_BYTES;
    return bytes;
}

size_t LoaderEngine::WindowBytes() const { return WindowDepth() * loader::MAX_CHECKED_FRAME_BYTES; }

void LoaderEngine::StageErase(bool flash, uint32_t end, uint64_t& nextErase, WindowFrame& entry)
{
    const uint64_t unitEnd = (nextErase / ERASE_AHEAD_BYTES + 1) * ERASE_AHEAD_BYTES;
    entry.kind = WindowFrame::Kind::Erase;
    entry.address = static_cast<uint32_t>(nextErase);
    entry.end = std::min<uint64_t>(unitEnd, end);
    entry.blockBytes = 0;
    entry.length = loader::buildEraseRange(entry.frame, flash, entry.address,
                                           static_cast<uint32_t>(entry.end));
    nextErase = entry.end;
}

bool LoaderEngine::WriteBlocks(CImageFile& image, uint32_t start, uint32_t end, bool flash)
{
    LoadSource source(image, end - start);
    return WriteBlocks(source, start, end, flash, WritePlan{});
}

bool LoaderEngine::WriteBlocks(LoadSource& image, uint32_t start, uint32_t end, bool flash,
                               const WritePlan& plan)
{
    m_nCurAddr = start;
    const bool eraseAhead = plan.eraseAhead;
    const bool counting = plan.countTo > plan.countFrom;
    const uint64_t countFrom = counting ? plan.countFrom : start;
    const uint64_t countTo = counting ? plan.countTo : end;
    const uint64_t memoryEnd = MemoryEnd(flash, start);
    const bool regionCheck = m_bChecked && m_linePlan.regionCheck && plan.regionCheck;
    // Blocks left erased are not sent where the range was erased by this load and the region
    // checksum then proves them.
    const bool skipBlank = plan.erased && flash && m_bChecked && m_linePlan.regionCheck;
    // Compressed frames are up to 32 times as long as a plain block: the window holds no more
    // bytes of frames than the agent's ring takes.
    const bool compress = plan.compress && m_bChecked && agentCompression_ == Knows::Yes;
    const uint32_t packedBytes = compress ? CompressedBlockBytes() : 0;
    const size_t depth = WindowDepth();
    const size_t windowBytes = WindowBytes();
    // The first frame goes whatever its length; the others while the ring has room for them.
    const auto fits = [&](const WindowFrame& e) {
        return window_.OnLine() == 0 || window_.BytesOnLine() + LineBytesOf(e) <= windowBytes;
    };
    compressor_.Start();
    compressing_ = compress;
    // After anything but a clean answer the window starts small again and grows back.
    size_t credit = depth;
    window_.Reset(depth);
    uint32_t imageCrc = loader::CRC32_INITIAL;
    // Counted in 64 bits: a range that ends at FFFFFFFF must not wrap to address 0.
    uint64_t next = start;
    uint64_t nextErase = eraseAhead ? start : end;
    uint64_t plainUntil = start;  // a block that would not shrink goes plain up to here
    // Sector checksums behind their last blocks, on a window only (they cost a round trip
    // each otherwise).
    std::vector<SectorSum>* const sums =
        flash && m_bChecked && WindowDepth() > 1 ? plan.sums : nullptr;
    size_t nextSum = 0;
    const auto sumDue = [&] { return sums != nullptr && nextSum < sums->size(); };
    // Half a sector of blocks goes between a stretch's end and its checksum: the agent reads
    // the stretch (some 55 ms) once it has caught up with its ring after the next sector's
    // erase, not straight after that erase, when the ring is full and the line would wait.
    const auto sumAt = [&](const SectorSum& sum) {
        return std::min<uint64_t>(end, uint64_t(sum.end) + SUM_LAG_BYTES);
    };
    const auto moreToStage = [&] { return next < end || nextErase < end || sumDue(); };

    while (moreToStage() || !window_.Empty()) {
        // Entries taken off the line go again first, then new ones, while the window allows;
        // after a stop request nothing new goes out.
        while (window_.OnLine() < credit && !stopRequested_.load()) {
            if (window_.OnLine() < window_.Size()) {
                WindowFrame& waiting = window_.At(window_.OnLine());
                if (!fits(waiting)) break;
                SendEntry(waiting);
                continue;
            }
            if (window_.Full() || !moreToStage()) break;
            WindowFrame& entry = window_.Push();
            // Whole compressed blocks of words while they fit (the last one shorter, in steps
            // of 512 bytes), then plain ones.
            const uint32_t packedHere = static_cast<uint32_t>(
                std::min<uint64_t>(packedBytes, (end - next) / loader::SMALL_INFLATED_BYTES *
                                                    loader::SMALL_INFLATED_BYTES));
            const bool packed = compress && next >= plainUntil && next % 4 == 0 && packedHere > 0;
            const uint32_t blockBytes = packed ? packedHere : loader::WRITE_BLOCK_BYTES;
            bool skipped = false;
            // The blocks of a part of the range follow its erase; a stretch's checksum its
            // last block (SUM_LAG_BYTES behind).
            if (sumDue() && next >= sumAt((*sums)[nextSum])) {
                StageSum(flash, (*sums)[nextSum++], entry);
            } else if (nextErase < std::min<uint64_t>(next + blockBytes, end)) {
                StageErase(flash, end, nextErase, entry);
            } else if (packed) {
                bool plain = false;
                if (!StageCompressed(image, flash, skipBlank, blockBytes, next, imageCrc, entry,
                                     skipped, plain)) {
                    window_.PopNewest();
                    AbandonWindow();
                    return false;
                }
                if (plain) {
                    window_.PopNewest();
                    plainUntil = next + blockBytes;
                    continue;
                }
                if (skipped) {
                    window_.PopNewest();
                    blocksSkipped_ += blockBytes / loader::WRITE_BLOCK_BYTES;
                    continue;
                }
            } else if (!StageBlock(image, flash, memoryEnd, end, next, imageCrc, entry)) {
                window_.PopNewest();
                AbandonWindow();
                return false;
            } else if (skipBlank && AllErased(m_serial.m_fileBuf, entry.blockBytes)) {
                window_.PopNewest();
                ++blocksSkipped_;
                continue;
            }
            if (!fits(entry)) break;  // it goes once the answers before it free the room
            SendEntry(entry);
        }
        if (window_.Empty()) break;
        if (window_.OnLine() == 0 && stopRequested_.load()) {
            if (StopHere(LOAD_STOPPED_FORMAT)) return false;
        }

        WindowFrame& entry = window_.Oldest();
        if (entry.kind == WindowFrame::Kind::Block) m_nCurAddr = static_cast<uint32_t>(entry.end);
        bool clean = false;
        if (!SettleOldest(clean)) {
            AbandonWindow();
            return false;
        }
        if (!clean) credit = std::max<size_t>(1, credit / 2);
        if (entry.kind == WindowFrame::Kind::Sum) {
            if (!TakeSumAnswer(entry, *sums)) {
                AbandonWindow();
                return false;
            }
            window_.PopOldest();
            continue;
        }
        if (entry.kind == WindowFrame::Kind::Erase) {
            if (m_chStatus != 'E') {
                AbandonWindow();
                // The load ended in its erase: "Erase Incomplete...Failed !" is in the status
                // line already.
                writing_ = false;
                if (m_chStatus == 'F') {
                    ending_ = Ending::BoardFailed;
                } else {
                    ShowUnexpectedBlockAnswer(entry.address);
                }
                return false;
            }
            window_.PopOldest();
            continue;
        }
        // A block that did not verify goes again, unless its record shows that the frame the
        // agent carried out was not this one.
        for (int retry = 0;; ++retry) {
            if (m_chStatus == 'x' && (m_nFailAddr < entry.address || m_nFailAddr >= entry.end)) {
                AbandonWindow();
                ShowWriteElsewhere(entry.address, entry.blockBytes);
                return false;
            }
            if (m_chStatus != 'x' || retry >= m_nWriteRetries) break;
            ++m_nRetriesMade;
            window_.TakeAllOffLine();
            if (!SettleOldest(clean)) {
                AbandonWindow();
                return false;
            }
        }
        // A block that failed verification ends the load: its record stays in the status line.
        if (m_chStatus == 'x') {
            AbandonWindow();
            recordEnded_ = true;
            ending_ = Ending::BoardFailed;
            return false;
        }
        if (m_chStatus != 'W') {
            AbandonWindow();
            ShowUnexpectedBlockAnswer(entry.address);
            return false;
        }
        confirmedEnd_ = static_cast<uint32_t>(std::min<uint64_t>(entry.end, countTo));
        if (clean) credit = std::min(depth, credit + 1);
        if (regionCheck) SetStatus(BLOCK_WRITTEN_TEXT);
        const uint64_t counted = std::clamp<uint64_t>(entry.end, countFrom, countTo) - countFrom;
        ProgressUpdate(LoaderPhase::Load,
                       ScaledPercent(static_cast<uint32_t>(counted),
                                     static_cast<uint32_t>(countTo - countFrom)));
        window_.PopOldest();
        if (window_.Empty() && moreToStage() && StopHere(LOAD_STOPPED_FORMAT)) return false;
    }
    if (!regionCheck) return true;
    return ConfirmRegion(start, end, flash, loader::crc32Final(imageCrc));
}

size_t LoaderEngine::BuildWriteBlock(bool flash, uint32_t address, uint32_t blockBytes)
{
    // Fewer bytes than a word (the end of an SRAM range): items of one byte, in file order.
    if (blockBytes < 4)
        return loader::buildFrame(m_serial.m_txBuf, loader::CMD_WRITE_VERIFY,
                                  loader::commandOption(flash, blockBytes, 1), address,
                                  m_serial.m_fileBuf, blockBytes);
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
