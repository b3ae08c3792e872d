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

void LoaderEngine::DrainLine(uint32_t quietMs, uint32_t maxMs)
{
    if (!m_serial.m_hPort) return;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(maxMs);
    Clock::time_point lastByte = Clock::now();
    uint8_t byte = 0;
    while (Clock::now() - lastByte < std::chrono::milliseconds(quietMs) &&
           Clock::now() < deadline) {
        // One byte at a time: each read waits only the line's time-out for one byte.
        if (m_serial.m_hPort->Read(&byte, 1) == 1) lastByte = Clock::now();
    }
}

uint32_t LoaderEngine::ResyncQuietMs() const
{
    const uint64_t scaled = uint64_t(RESYNC_QUIET_MS) * 57600u / std::max<uint32_t>(m_nLineBaud, 1);
    return static_cast<uint32_t>(
        std::clamp<uint64_t>(scaled, MIN_RESYNC_QUIET_MS, RESYNC_QUIET_MS));
}

void LoaderEngine::DiscardLateAnswers() { DrainLine(ResyncQuietMs(), DRAIN_LIMIT_MS); }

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
    (void)m_serial.SetBaud(57600);
    m_nLineBaud = 57600;
    m_bChecked = false;
    std::memset(m_serial.m_txBuf, loader::CMD_HANDSHAKE, loader::WRITE_BLOCK_BYTES);
    for (uint32_t sent = 0; sent < loader::WAKE_BURST_BYTES; sent += loader::WRITE_BLOCK_BYTES)
        WriteExtensionFrame(loader::WRITE_BLOCK_BYTES);
    DrainLine(WAKE_QUIET_MS, DRAIN_LIMIT_MS);
    ConnectResult result = Handshake();
    if (result != ConnectResult::Connected) result = Handshake();
    // A board that fell behind answering the burst (on a busy machine) may send the rest of
    // those answers after a quiet spell, and the answer just read may have been one of them:
    // one more quiet wait and handshake, so that what follows is read in step.
    if (result == ConnectResult::Connected) {
        DrainLine(WAKE_QUIET_MS, DRAIN_LIMIT_MS);
        result = Handshake();
    }
    return result;
}

bool LoaderEngine::AskCheckedMode(bool checked)
{
    WriteExtensionFrame(loader::buildCheckedModeRequest(m_serial.m_txBuf, checked));
    if (!ReadResponse(0, true) || m_chStatus != loader::ST_CHECKED_MODE) return false;
    m_bChecked = checked;
    return true;
}

bool LoaderEngine::AgreeCheckedMode()
{
    if (AskCheckedMode(true)) return true;
    // Refused (an agent without the extensions) or no answer at all: the agent's mode is
    // known. An answer that arrived damaged or out of step leaves it unknown (the agent may
    // have taken the request): back to its start-up state, and ask once more.
    if (nacked_ || lineSilent_ || WakeAgent() != ConnectResult::Connected) return false;
    return AskCheckedMode(true);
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
        SetStatus("Connection to Target Successful !");
        Refresh();
        events_->OnProgress(LoaderPhase::Connect, 100, m_strLineNote);
        return ConnectResult::Connected;
    };
    if (!m_linePlan.checked) {
        m_strLineNote = "Line Plain (checked frames not asked for), 57600 baud";
        return connected();
    }
    if (!AgreeCheckedMode()) {
        // An agent without the extensions refuses 'K' byte by byte, then takes a handshake.
        if (!Resynchronise()) return ConnectResult::NoAnswer;
        m_strLineNote = LINE_UNCHECKED_TEXT;
        if (m_linePlan.baud != 57600) m_strLineNote += std::string("; ") + SPEED_UNSUPPORTED_TEXT;
        return connected();
    }
    if (m_linePlan.baud != 57600 && !ChangeSpeed(m_linePlan.baud)) {
        const bool refused = m_chStatus == loader::ST_REFUSED && m_nLineBaud == 57600;
        if (!refused) {
            (void)m_serial.SetBaud(57600);
            const ConnectResult found = WakeAgent();
            if (found != ConnectResult::Connected) return found;
            if (!AgreeCheckedMode()) {
                if (!Resynchronise()) return ConnectResult::NoAnswer;
                m_strLineNote = std::string(SPEED_FALLBACK_TEXT) + "; " + LINE_UNCHECKED_TEXT;
                return connected();
            }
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
    return ok;
}

}  // namespace romlift
