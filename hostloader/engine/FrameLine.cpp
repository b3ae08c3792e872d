// The window of frames on the line: each entry goes out as the window has room and is
// answered in turn; anything but a clean answer with other frames still on the line puts the
// line back in step by a handshake sent behind them, and every entry goes again.
//
// Why a handshake and not a quiet line: behind a refused frame the agent refuses the others
// byte by byte and then takes the handshake; behind a damaged answer it carries out the
// others and answers them first. Either way its answer to the handshake is the last thing it
// sends for what was on the line, however long the agent was busy in between (a sector erase
// keeps it silent for a few hundred milliseconds, longer than any quiet wait would be).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hostloader/engine/LoaderEngine.h"
#include "protocol/LoaderExtensions.h"

namespace romlift {

size_t LoaderEngine::WindowDepth() const
{
    if (!m_bChecked || !m_linePlan.window || m_nAgentDepth <= 1) return 1;
    // Frames of the longest kind that the line carries in WINDOW_LINE_MS.
    const uint64_t lineFrames =
        uint64_t(WINDOW_LINE_MS) * m_nLineBaud / 10 / 1000 / loader::MAX_CHECKED_FRAME_BYTES;
    return std::max<size_t>(1, std::min<uint64_t>(m_nAgentDepth, lineFrames));
}

void LoaderEngine::PutOnLine(const WindowFrame& entry)
{
    if (entry.framed) {
        if (m_serial.m_hPort) (void)m_serial.m_hPort->Write(entry.frame, entry.length);
        bytesSent_ += entry.length;
        return;
    }
    std::memcpy(m_serial.m_txBuf, entry.frame, entry.length);
    WriteFrame(entry.length);
}

void LoaderEngine::SendEntry(WindowFrame& entry)
{
    PutOnLine(entry);
    window_.MarkSent(entry);
}

bool LoaderEngine::SettleOldest(bool& clean)
{
    WindowFrame& entry = window_.Oldest();
    const uint32_t readBytes = entry.kind == WindowFrame::Kind::Read  ? entry.blockBytes
                               : entry.kind == WindowFrame::Kind::Sum ? 4
                                                                      : 0;
    const char wanted = entry.kind == WindowFrame::Kind::Block   ? 'W'
                        : entry.kind == WindowFrame::Kind::Erase ? 'E'
                        : entry.kind == WindowFrame::Kind::Sum   ? 'S'
                                                                 : 'r';
    clean = false;
    for (int attempt = 0;; ++attempt) {
        bool answered;
        if (entry.onLine) {
            answered = ReadResponse(readBytes);
        } else {
            PutOnLine(entry);
            answered = ReadResponse(readBytes);
        }
        // An erase answers each step, then 'E' or 'F'. On a checked line each step's record
        // and a block's 'W' say what the agent acted on: something else ends the operation.
        while (answered && entry.kind == WindowFrame::Kind::Erase && m_chStatus == 'e') {
            if (!EchoHolds(entry)) return false;
            answered = ReadResponse();
        }
        if (answered && entry.kind == WindowFrame::Kind::Block && m_chStatus == 'W' &&
            !EchoHolds(entry))
            return false;
        const bool others = window_.OnLine() > (entry.onLine ? 1u : 0u);
        window_.MarkOldestAnswered();
        if (answered) {
            clean = m_chStatus == wanted;
            // The frames behind an answer that ends the window's run are settled now, so
            // that whatever follows (a retry, the end of the operation) meets a quiet line.
            if (!clean && others && !SettleLine()) return false;
            return true;
        }
        if (lineSilent_) return false;  // a board that answers nothing will not answer more
        if (others && !SettleLine()) return false;
        window_.TakeAllOffLine();
        // A refused frame or a damaged answer: the same frame again, as Exchange does; the
        // agent carried out nothing it refused, and every frame it carried out changes
        // nothing when carried out again.
        if (!RepeatAfterRefusal(attempt)) return false;
    }
}

bool LoaderEngine::EchoHolds(const WindowFrame& entry)
{
    if (!m_bChecked) return true;
    char text[200];
    if (entry.kind == WindowFrame::Kind::Erase) {
        const uint32_t start = loader::recordItem(answer_ + 2, 0);
        const uint32_t end = loader::recordItem(answer_ + 2, 1);
        if (start == entry.address && end == entry.end) return true;
        std::snprintf(text, sizeof text,
                      "Erase Failed ! the board erased from 0x%08X to 0x%08X instead of 0x%08X "
                      "to 0x%08X (a frame damaged on the line)",
                      static_cast<unsigned>(start), static_cast<unsigned>(end),
                      static_cast<unsigned>(entry.address), static_cast<unsigned>(entry.end));
        return Fail(Ending::BoardFailed, text);
    }
    const uint8_t option = answer_[2];
    const uint32_t address = loader::getBigEndian32(answer_ + 3);
    if (option == entry.frame[1] && address == entry.address) return true;
    std::snprintf(text, sizeof text,
                  "Load Failed ! the frame for block 0x%08X was carried out at 0x%08X with option "
                  "0x%02X (a frame damaged on the line): memory there may have changed",
                  static_cast<unsigned>(entry.address), static_cast<unsigned>(address), option);
    return Fail(Ending::BoardFailed, text);
}

bool LoaderEngine::SettleLine()
{
    const size_t maxBytes = (window_.OnLine() + 2) *
                            (loader::MAX_COMPRESSED_FRAME_BYTES + loader::MAX_CHECKED_ANSWER_BYTES);
    window_.TakeAllOffLine();
    for (int attempt = 0; attempt < LINE_REPEATS; ++attempt) {
        WriteFrame(loader::buildHandshake(m_serial.m_txBuf));
        if (ReadUntilHandshakeAnswer(maxBytes)) return true;
        if (lineSilent_) break;
    }
    return Fail(Ending::NoAnswer, "Target Not Responding !");
}

bool LoaderEngine::ReadUntilHandshakeAnswer(size_t maxBytes)
{
    uint8_t expected[loader::MAX_CHECKED_ANSWER_BYTES];
    const size_t n =
        loader::buildFramedAnswer(expected, m_bChecked, loader::ST_HANDSHAKE, 0, 0, 0, nullptr);
    uint8_t recent[8] = {};
    lineSilent_ = false;
    for (size_t got = 0; got < maxBytes + n;) {
        if (!m_serial.ReceiveAll(1)) {
            lineSilent_ = true;
            return false;
        }
        std::memmove(recent, recent + 1, sizeof recent - 1);
        recent[sizeof recent - 1] = m_serial.m_rxBuf[0];
        ++got;
        if (got >= n && std::memcmp(recent + sizeof recent - n, expected, n) == 0) return true;
    }
    return false;
}

void LoaderEngine::AbandonWindow()
{
    // A board that has stopped answering is not waited for again.
    // The operation ends as the answer that ended it says, whatever the line does after.
    if (window_.OnLine() > 0 && !lineSilent_) {
        const std::string status = m_strStatusText;
        const char statusChar = m_chStatus;
        const char answer = lastAnswer_;
        const Ending ending = ending_;
        if (!SettleLine()) {
            SetStatus(status);
            Refresh();
        }
        m_chStatus = statusChar;
        lastAnswer_ = answer;
        ending_ = ending;
    }
    window_.TakeAllOffLine();
}

}  // namespace romlift
