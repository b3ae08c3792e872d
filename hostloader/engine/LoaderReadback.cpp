// Reading the board's memory back: read-and-verify frames ('R') against the image, plain read
// frames ('r') into a file. Both work in 4-byte items, as the agent needs for flash: whole
// 128-byte pieces, then smaller powers of two down to one word; a range that ends inside a word
// reads that whole word and uses only its first bytes.
#include <algorithm>
#include <cstring>

#include "hostloader/engine/LoaderEngine.h"
#include "protocol/LoaderProtocol.h"

namespace romlift {

namespace {

// Bytes of the next frame for `remaining` bytes still to go: 128, else the largest power of
// two not above it, at least one word.
uint32_t PieceBytes(uint64_t remaining)
{
    uint32_t piece = loader::MAX_DATA_BYTES;
    while (piece > 4 && piece > remaining) piece /= 2;
    return piece;
}

// A 4-byte group of memory bytes (lowest address first) as the little-endian word it holds.
uint32_t WordOf(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

}  // namespace

bool LoaderEngine::ReadPiece(uint32_t address, uint32_t bytes, bool flash)
{
    const size_t n =
        loader::buildFrame(m_serial.m_txBuf, loader::CMD_READ,
                           loader::commandOption(flash, bytes, 4), address, nullptr, 0);
    if (!Exchange(n, bytes)) return false;
    return ReadAnswerHolds(bytes);
}

bool LoaderEngine::ReadAnswerHolds(uint32_t bytes)
{
    if (m_chStatus == loader::ST_READ_VERIFY_FAILED) {
        // A refused read keeps the text of its record.
        recordEnded_ = true;
        ending_ = Ending::BoardFailed;
        return false;
    }
    if (m_chStatus != loader::ST_READ_DATA)
        return Fail(Ending::UnexpectedAnswer, "Read Failed - Unexpected Response!");
    // Option byte, the data, checksum over both (read whole by ReadResponse).
    const uint8_t* answer = m_serial.m_rxBuf;
    if (loader::checksum(answer, 1 + bytes) != answer[1 + bytes] ||
        loader::optionDataWidth(answer[0]) != 4)
        return Fail(Ending::BadAnswer, "Read Data Checksum Error !");
    return true;
}

bool LoaderEngine::CompareWithImage(CImageFile& image, uint32_t start, uint32_t end, bool flash)
{
    bool checksumDiffers = false;
    if (m_bChecked) {
        // One region checksum answers for the whole range; frames only find where it differs.
        const uint64_t position = image.Position();
        uint32_t imageCrc = 0, boardCrc = 0;
        if (!ImageChecksum(image, end - start, &imageCrc)) return false;
        if (!RegionChecksum(start, end, flash, &boardCrc)) return false;
        if (boardCrc == imageCrc) {
            m_nCurAddr = end;
            m_chStatus = loader::ST_READ_VERIFY_PASSED;
            SetStatus("Read Verify Passed");
            ProgressUpdate(LoaderPhase::Verify, 100);
            return true;
        }
        checksumDiffers = true;
        if (!image.SeekTo(position))
            return Fail(Ending::FileFailed, "File Read Failed: " + image.Path());
    }
    if (!CompareImage(image, start, end, flash)) return false;
    if (m_chStatus == loader::ST_READ_VERIFY_FAILED) {
        recordEnded_ = true;
        ending_ = Ending::BoardFailed;
        return false;
    }
    // Every word compared equal, yet the checksum did not: say so rather than pass.
    if (checksumDiffers)
        return Fail(Ending::BoardFailed,
                    "Read Verify Failed ! region checksum differs, no differing word found");
    return true;
}

bool LoaderEngine::CompareImage(CImageFile& image, uint32_t start, uint32_t end, bool flash)
{
    m_nCurAddr = start;
    const uint32_t total = end - start;
    uint8_t payload[loader::MAX_DATA_BYTES];
    uint64_t next = start;
    while (next < end) {
        const uint64_t remaining = end - next;
        const uint32_t piece = PieceBytes(remaining);
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining, piece));
        const size_t got = image.Read(m_serial.m_fileBuf, n);
        std::memset(m_serial.m_fileBuf + got, flash ? 0xFF : 0x00, piece - got);
        const uint32_t address = static_cast<uint32_t>(next);
        if (n == piece) {
            loader::reorderWords(m_serial.m_fileBuf, payload, piece);
            const size_t len =
                loader::buildFrame(m_serial.m_txBuf, loader::CMD_READ_VERIFY,
                                   loader::commandOption(flash, piece, 4), address, payload, piece);
            if (!Exchange(len)) return false;
            if (m_chStatus == loader::ST_READ_VERIFY_FAILED) return true;
            if (m_chStatus != loader::ST_READ_VERIFY_PASSED)
                return Fail(Ending::UnexpectedAnswer,
                            AnsweredInsteadText("Verify", address, loader::ST_READ_VERIFY_PASSED));
        } else {
            // The image ends inside this word: only its first n bytes are the image's.
            if (!ReadPiece(address, 4, flash)) return false;
            uint8_t memory[4];
            loader::reorderWords(m_serial.m_rxBuf + 1, memory, 4);
            if (std::memcmp(memory, m_serial.m_fileBuf, n) != 0) {
                uint8_t expected[4];
                std::memcpy(expected, memory, 4);
                std::memcpy(expected, m_serial.m_fileBuf, n);
                m_chStatus = loader::ST_READ_VERIFY_FAILED;
                m_nFailAddr = address;
                m_nFailExpected = WordOf(expected);
                m_nFailFound = WordOf(memory);
                ShowVerifyFailure();
                Refresh();
                return true;
            }
            m_chStatus = loader::ST_READ_VERIFY_PASSED;
            SetStatus("Read Verify Passed");
        }
        next += n;
        m_nCurAddr = static_cast<uint32_t>(next);
        ProgressUpdate(LoaderPhase::Verify,
                       ScaledPercent(static_cast<uint32_t>(next - start), total));
        if (next < end && StopHere(VERIFY_STOPPED_FORMAT)) return false;
    }
    return true;
}

bool LoaderEngine::ReadPieces(uint32_t start, uint32_t length, bool flash, ReadSink sink,
                              void* context)
{
    m_nCurAddr = start;
    const uint64_t end = uint64_t(start) + length;
    // A few read frames ahead: the agent's work on one and the host's round trip are hidden
    // behind the answers before it.
    const size_t depth = std::min(WindowDepth(), READ_WINDOW_FRAMES);
    window_.Reset(depth);
    uint64_t next = start;
    while (next < end || !window_.Empty()) {
        while (window_.OnLine() < depth && !stopRequested_.load()) {
            if (window_.OnLine() < window_.Size()) {
                SendEntry(window_.At(window_.OnLine()));
                continue;
            }
            if (window_.Full() || next >= end) break;
            WindowFrame& piece = window_.Push();
            piece.kind = WindowFrame::Kind::Read;
            piece.address = static_cast<uint32_t>(next);
            piece.blockBytes = PieceBytes(end - next);
            piece.end = std::min<uint64_t>(end, next + piece.blockBytes);
            piece.length = loader::buildFrame(piece.frame, loader::CMD_READ,
                                              loader::commandOption(flash, piece.blockBytes, 4),
                                              piece.address, nullptr, 0);
            next = piece.end;
            SendEntry(piece);
        }
        if (window_.Empty()) break;
        if (window_.OnLine() == 0 && StopHere(READ_STOPPED_FORMAT)) return false;
        WindowFrame& piece = window_.Oldest();
        bool clean = false;
        if (!SettleOldest(clean) || !ReadAnswerHolds(piece.blockBytes)) {
            AbandonWindow();
            return false;
        }
        // Each item is the little-endian word at its address: reversed, the bytes come in
        // address order.
        loader::reorderWords(m_serial.m_rxBuf + 1, m_serial.m_fileBuf, piece.blockBytes);
        sink(context, m_serial.m_fileBuf, static_cast<size_t>(piece.end - piece.address));
        m_nCurAddr = static_cast<uint32_t>(piece.end);
        ProgressUpdate(LoaderPhase::Read,
                       ScaledPercent(static_cast<uint32_t>(piece.end - start), length));
        window_.PopOldest();
        if (window_.Empty() && next < end && StopHere(READ_STOPPED_FORMAT)) return false;
    }
    SetStatus("Read Back Complete");
    Refresh();
    return true;
}

OperationResult LoaderEngine::VerifyImage(CImageFile& image, uint32_t start, uint32_t end,
                                          bool flash)
{
    BeginOperation();
    const bool same = CompareWithImage(image, start, end, flash);
    return Result(Operation::Verify, same, recordEnded_ ? m_nFailAddr : same ? end : m_nCurAddr);
}

OperationResult LoaderEngine::ReadMemory(uint32_t start, uint32_t length, bool flash, ReadSink sink,
                                         void* context)
{
    BeginOperation();
    const bool read = ReadPieces(start, length, flash, sink, context);
    return Result(Operation::Read, read, m_nCurAddr);
}

}  // namespace romlift
