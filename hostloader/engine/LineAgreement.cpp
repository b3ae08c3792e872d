// What a connect agrees with the agent once it answers the handshake: checked frames ('K'),
// then the line speed ('B'); how an agent left in another state by a host that went away is
// found again; resynchronising after a refused frame; and the way back to the start-up state
// (plain frames at 57600) at the end of a session.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "hostloader/engine/LoaderEngine.h"

namespace romlift {

namespace {

using Clock = std::chrono::steady_clock;

// Quiet time that ends a drain: the agent answers a frame within a few byte times. At 57600 a
// frame and its answer take 25 ms; faster lines wait as many frame times, but never less
// than one receive time-out for a byte (20 ms).
constexpr uint32_t RESYNC_QUIET_MS = 60;
constexpr uint32_t MIN_RESYNC_QUIET_MS = 20;
constexpr uint32_t WAKE_QUIET_MS = 100;
constexpr uint32_t PROBE_QUIET_MS = 50;
constexpr uint32_t DRAIN_LIMIT_MS = 3000;

}  // namespace

std::string LoaderEngine::BoardSpeeds()
{
    std::string text;
    for (const loader::LineSpeed& s : loader::lineSpeeds) {
        if (!text.empty()) text += ", ";
        text += std::to_string(s.baud);
    }
    return text;
}

void LoaderEngine::DrainLine(uint32_t quietMs, uint32_t maxMs, std::string* seen)
{
    if (!m_serial.m_hPort) return;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    Clock::time_point lastByte = Clock::now();
    uint8_t byte = 0;
    while (Clock::now() - lastByte < std::chrono::milliseconds(quietMs) &&
           Clock::now() < deadline) {
        // One byte at a time: each read waits only the line's time-out for one byte.
        if (m_serial.m_hPort->Read(&byte, 1) == 1) {
            lastByte = Clock::now();
            if (seen && seen->size() < 4096) seen->push_back(static_cast<char>(byte));
        }
    }
}

uint32_t LoaderEngine::ResyncQuietMs() const
{
    const uint64_t scaled = uint64_t(RESYNC_QUIET_MS) * 57600u / std::max<uint32_t>(m_nLineBaud, 1);
    return static_cast<uint32_t>(
        std::clamp<uint64_t>(scaled, MIN_RESYNC_QUIET_MS, RESYNC_QUIET_MS));
}

bool LoaderEngine::Resynchronise()
{
    for (int attempt = 0; attempt < LINE_REPEATS; ++attempt) {
        DrainLine(ResyncQuietMs(), DRAIN_LIMIT_MS);
        WriteFrame(loader::buildHandshake(m_serial.m_txBuf));
        if (ReadResponse() && m_chStatus == loader::ST_HANDSHAKE) return true;
        if (lineSilent_) break;  // a board that answers nothing will not answer the next one
    }
    return false;
}

LoaderEngine::ConnectResult LoaderEngine::WakeAgent()
{
    // At 57600, plain: the burst fills any pending frame, is refused byte by byte until the
    // agent's refusal count returns it to its start-up state, and ends in plain handshakes.
    // An agent left with a window agreed allows more refusals than that burst brings: it is
    // still in checked mode and answers a checked handshake, and is then put back to plain
    // frames at 57600. One that answers neither (left at another speed, where every byte
    // reaches it as garbage) gets a burst longer than any window.
    ConnectResult result = ConnectResult::NoAnswer;
    for (const uint32_t burst : {loader::WAKE_BURST_BYTES, loader::LONG_WAKE_BURST_BYTES}) {
        (void)m_serial.SetBaud(57600);
        m_nLineBaud = 57600;
        m_bChecked = false;
        m_nAgentDepth = 1;
        std::memset(m_serial.m_txBuf, loader::CMD_HANDSHAKE, loader::WRITE_BLOCK_BYTES);
        for (uint32_t sent = 0; sent < burst; sent += loader::WRITE_BLOCK_BYTES)
            WriteExtensionFrame(loader::WRITE_BLOCK_BYTES);
        std::string heard;
        DrainLine(WAKE_QUIET_MS, DRAIN_LIMIT_MS, &heard);
        bool plainAnswered = false;
        bool found = FindCheckedAgent(57600, &plainAnswered);
        // Garbage and no answer at 57600: an agent left at another speed, in checked mode
        // with a window whose refusals outlast the burst. It answers a checked handshake at
        // its own speed.
        for (size_t i = loader::LINE_SPEED_COUNT;
             !found && !plainAnswered && !heard.empty() && i-- > 1;)
            found = FindCheckedAgent(loader::lineSpeeds[i].baud, &plainAnswered);
        (void)m_serial.SetBaud(57600);
        if (found) DrainLine(WAKE_QUIET_MS, DRAIN_LIMIT_MS);
        result = Handshake();
        if (result != ConnectResult::Connected) result = Handshake();
        // A board that fell behind answering the burst (on a busy machine) may send the rest
        // of those answers after a quiet spell, and the answer just read may have been one of
        // them: one more quiet wait and handshake, so that what follows is read in step.
        if (result == ConnectResult::Connected) {
            DrainLine(WAKE_QUIET_MS, DRAIN_LIMIT_MS);
            result = Handshake();
        }
        // A line that brought nothing back has no board to wake; one that answered in
        // garbage has one not in step.
        if (result == ConnectResult::Connected || heard.empty()) break;
    }
    return result;
}

bool LoaderEngine::FindCheckedAgent(uint32_t baud, bool* plainAnswered)
{
    if (baud != 57600 && !m_serial.SetBaud(baud)) return false;
    // Three checked handshakes in a row: one of them starts where the agent looks for one,
    // however much of the burst it still had to take apart.
    const size_t n = loader::buildCheckedHandshake(m_serial.m_txBuf);
    for (size_t i = 1; i < 3; ++i) std::memcpy(m_serial.m_txBuf + i * n, m_serial.m_txBuf, n);
    WriteExtensionFrame(3 * n);
    std::string seen;
    // At a faster speed the answer follows the refusals within a few byte times.
    DrainLine(baud == 57600 ? WAKE_QUIET_MS : PROBE_QUIET_MS, DRAIN_LIMIT_MS, &seen);
    uint8_t answer[loader::MAX_CHECKED_ANSWER_BYTES];
    const size_t length =
        loader::buildFramedAnswer(answer, true, loader::ST_HANDSHAKE, 0, 0, 0, nullptr);
    if (seen.find(std::string(reinterpret_cast<const char*>(answer), length)) ==
        std::string::npos) {
        // A plain agent's answer (05 48 and then the refusals): it is at its start-up state.
        *plainAnswered = *plainAnswered || seen.find("\x05\x48") != std::string::npos;
        return false;
    }
    // Checked, at a speed that reaches it: back to plain frames at 57600 (the speed as if
    // changed, so that it is put back too).
    m_bChecked = true;
    m_nLineBaud = baud == 57600 ? 0 : baud;
    quiet_ = true;
    (void)PutLineBack();
    quiet_ = false;
    return true;
}

bool LoaderEngine::AskReceiveDepth()
{
    m_nAgentDepth = 1;
    if (!m_linePlan.window) return true;
    WriteExtensionFrame(loader::buildReceiveDepthRequest(m_serial.m_txBuf, true));
    if (ReadResponse(0, true) && m_chStatus == loader::ST_RECEIVE_DEPTH) {
        m_nAgentDepth =
            std::clamp<uint32_t>(loader::getBigEndian32(answer_ + 3), 1, loader::MAX_RECEIVE_DEPTH);
        return true;
    }
    // Refused ('F'): the agent is in step. An agent without it refuses 'D' byte by byte and
    // then takes a handshake; so does one whose answer arrived damaged.
    return m_chStatus == loader::ST_REFUSED || Resynchronise();
}

std::string LoaderEngine::WindowNote() const
{
    if (!m_bChecked || !m_linePlan.window) return "";
    const size_t depth = WindowDepth();
    if (depth <= 1) return ", one frame at a time";
    return ", " + std::to_string(depth) + " frames ahead";
}

bool LoaderEngine::AskCheckedMode(bool checked)
{
    WriteExtensionFrame(loader::buildCheckedModeRequest(m_serial.m_txBuf, checked));
    if (!ReadResponse(0, true) || m_chStatus != loader::ST_CHECKED_MODE) return false;
    m_bChecked = checked;
    return true;
}

LoaderEngine::CheckedAgreement LoaderEngine::AgreeCheckedMode()
{
    int refusals = 0;
    for (int ask = 0; ask < CHECKED_MODE_ASKS; ++ask) {
        if (AskCheckedMode(true)) return CheckedAgreement::Checked;
        if (lineSilent_) return CheckedAgreement::Failed;
        if (nacked_) {
            // An agent without the extensions refuses each of the request's bytes: its NACK
            // and three more, nothing else. Anything other than that (one NACK for a whole
            // frame whose CRC failed, an answer whose first byte was damaged into 0xA1) is a
            // damaged exchange.
            std::string rest;
            DrainLine(ResyncQuietMs(), DRAIN_LIMIT_MS, &rest);
            const size_t requestBytes = loader::buildCheckedModeRequest(m_serial.m_txBuf, true);
            if (rest == std::string(requestBytes - 1, static_cast<char>(loader::NACK))) {
                if (++refusals >= PLAIN_AGENT_REFUSALS) return CheckedAgreement::PlainAgent;
                if (!Resynchronise()) return CheckedAgreement::Failed;
                continue;
            }
        }
        // The agent may have taken the request, or be half-way through a frame: back to its
        // start-up state, and ask once more.
        if (WakeAgent() != ConnectResult::Connected) return CheckedAgreement::Failed;
    }
    return CheckedAgreement::Failed;
}

bool LoaderEngine::AcceptPlainLine()
{
    if (m_linePlan.requireChecked) return Fail(Ending::Refused, LINE_REQUIRED_TEXT);
    downgraded_ = true;
    return true;
}

bool LoaderEngine::ChangeSpeed(uint32_t baud)
{
    uint8_t value = 0;
    if (!loader::baudValueOf(baud, &value)) return false;
    WriteExtensionFrame(loader::buildLineSpeedRequest(m_serial.m_txBuf, value));
    if (!ReadResponse(0, true) || m_chStatus != loader::ST_LINE_SPEED) {
        // Refused ('F'): the speed stays. Anything else: the frame may not have arrived.
        if (m_chStatus != loader::ST_REFUSED) (void)Resynchronise();
        return false;
    }
    // The agent lets its answer leave the line before it switches.
    std::this_thread::sleep_for(std::chrono::milliseconds(loader::SPEED_SWITCH_PAUSE_MS + 5));
    if (!m_serial.SetBaud(baud)) {
        SetStatus("Serial Port Cannot Run " + std::to_string(baud) + " baud");
        Refresh();
    } else {
        m_nLineBaud = baud;
        // The first frame the agent takes at the new speed confirms it.
        WriteFrame(loader::buildHandshake(m_serial.m_txBuf));
        if (ReadResponse() && m_chStatus == loader::ST_HANDSHAKE) return true;
    }
    // Not confirmed: the agent returns to plain frames at 57600 on its first refused byte.
    return false;
}

LoaderEngine::ConnectResult LoaderEngine::AgreeLine()
{
    const auto connected = [this] {
        // What the agent buffers is asked for last, on the line as it now stands.
        if (m_bChecked) {
            if (!AskReceiveDepth()) return ConnectResult::NoAnswer;
            m_strLineNote += WindowNote();
        }
        SetStatus(std::string("Connection to Target Successful !") +
                  (downgraded_ ? UNCHECKED_SUFFIX : ""));
        Refresh();
        events_->OnProgress(LoaderPhase::Connect, 100, m_strLineNote);
        return ConnectResult::Connected;
    };
    // After a refused 'K' the agent is in step (Resynchronise answered); after a failed
    // agreement it is not known to be.
    const auto agreeChecked = [this, &connected](const std::string& plainNote,
                                                 ConnectResult* failed) {
        switch (AgreeCheckedMode()) {
        case CheckedAgreement::Checked: return true;
        case CheckedAgreement::PlainAgent:
            if (!Resynchronise()) {
                *failed = ConnectResult::NoAnswer;
            } else if (!AcceptPlainLine()) {
                *failed = ConnectResult::UnexpectedAnswer;
            } else {
                m_strLineNote = plainNote;
                *failed = connected();
            }
            return false;
        case CheckedAgreement::Failed: break;
        }
        if (ending_ == Ending::Done)
            (void)Fail(Ending::BadAnswer,
                       "Connection to Target Failed - Checked Frames Not Agreed");
        *failed = ConnectResult::NoAnswer;
        return false;
    };
    if (!m_linePlan.checked) {
        m_strLineNote = "Line Plain (checked frames not asked for), 57600 baud";
        return connected();
    }
    ConnectResult other = ConnectResult::NoAnswer;
    std::string plainNote = LINE_UNCHECKED_TEXT;
    if (m_linePlan.baud != 57600) plainNote += std::string("; ") + SPEED_UNSUPPORTED_TEXT;
    if (!agreeChecked(plainNote, &other)) return other;
    if (m_linePlan.baud != 57600 && !ChangeSpeed(m_linePlan.baud)) {
        const bool refused = m_chStatus == loader::ST_REFUSED && m_nLineBaud == 57600;
        if (!refused) {
            (void)m_serial.SetBaud(57600);
            const ConnectResult found = WakeAgent();
            if (found != ConnectResult::Connected) return found;
            if (!agreeChecked(std::string(SPEED_FALLBACK_TEXT) + "; " + LINE_UNCHECKED_TEXT,
                              &other))
                return other;
        }
        m_strLineNote = std::string(SPEED_FALLBACK_TEXT) + "; Line Checked (CRC-16)";
        return connected();
    }
    m_strLineNote = "Line Checked (CRC-16), " + std::to_string(m_nLineBaud) + " baud";
    return connected();
}

bool LoaderEngine::PutLineBackQuietly()
{
    // Nothing to put back, or a board that has stopped answering: no more waiting on it.
    if (!m_serial.m_hPort || lineSilent_) return !lineSilent_;
    // The last operation's outcome stays what the status line and the caller see.
    const std::string status = m_strStatusText;
    const char statusChar = m_chStatus;
    quiet_ = true;
    const bool ok = PutLineBack();
    quiet_ = false;
    m_strStatusText = status;
    m_chStatus = statusChar;
    statusPending_ = false;
    return ok;
}

bool LoaderEngine::PutLineBack()
{
    bool ok = true;
    if (m_nLineBaud != 57600) {
        WriteExtensionFrame(
            loader::buildLineSpeedRequest(m_serial.m_txBuf, loader::BAUD_VALUE_57600));
        ok = ReadResponse(0, true) && m_chStatus == loader::ST_LINE_SPEED;
        if (ok)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(loader::SPEED_SWITCH_PAUSE_MS + 5));
        // Either way this end goes back; an agent that missed it is found by the next connect.
        (void)m_serial.SetBaud(57600);
        m_nLineBaud = 57600;
        // The new speed is on trial until the agent takes a frame at it.
        if (ok) {
            WriteFrame(loader::buildHandshake(m_serial.m_txBuf));
            ok = ReadResponse() && m_chStatus == loader::ST_HANDSHAKE;
        }
    }
    if (ok && m_bChecked) ok = AskCheckedMode(false);
    m_bChecked = false;
    m_nAgentDepth = 1;
    return ok;
}

}  // namespace romlift
