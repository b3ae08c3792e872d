// A connect that waits for a board still busy with an earlier program's work.
#include "hostloader/engine/LoaderEngine.h"

#include <algorithm>

#include "protocol/LoaderProtocol.h"

namespace romlift {

using Clock = std::chrono::steady_clock;

bool LoaderEngine::DrainUntilQuiet(uint32_t quietMs, Clock::time_point deadline)
{
    if (!m_serial.m_hPort) return true;
    const auto quiet = std::chrono::milliseconds(quietMs);
    Clock::time_point lastByte = Clock::now();
    uint8_t byte = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now - lastByte >= quiet) return true;
        if (now >= deadline) return false;
        // One byte at a time: each read waits only the line's time-out for one byte.
        if (m_serial.m_hPort->Read(&byte, 1) == 1) lastByte = Clock::now();
    }
}

bool LoaderEngine::QuickHandshake(uint32_t waitMs)
{
    WriteFrame(loader::buildHandshake(m_serial.m_txBuf));
    uint8_t answer[2];
    size_t got = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (got < sizeof answer && Clock::now() < deadline)
        got += m_serial.m_hPort->Read(answer + got, sizeof answer - got);
    return got == 2 && answer[0] == loader::ACK && answer[1] == loader::ST_HANDSHAKE;
}

LoaderEngine::ConnectResult LoaderEngine::PatientHandshake(bool wakeEarly)
{
    const ConnectPatience& p = m_connectPatience;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(p.budgetMs);
    ConnectResult result = ConnectResult::NoAnswer;
    for (int attempt = 1; attempt <= std::max(p.handshakes, 1); ++attempt) {
        if (!DrainUntilQuiet(p.quietMs, deadline)) {
            // The board kept talking the whole time: what it sends is nothing we asked for.
            (void)Fail(Ending::UnexpectedAnswer,
                       "Connection to Target Failed - Unexpected Response!");
            return ConnectResult::UnexpectedAnswer;
        }
        // An agent at its start-up state answers a plain handshake within a few byte times.
        // One that does not, left in checked mode or at another speed by a host that went
        // away, takes none of the plain handshakes to come: it is woken at once rather than
        // after the whole budget, and patience goes on only if that fails (a board busy
        // erasing answers nothing meanwhile).
        if (attempt == 1 && wakeEarly && eraseLeftRunningOn_.empty() && m_serial.m_hPort) {
            if (QuickHandshake(QUICK_HANDSHAKE_MS)) {
                SetStatus("Connection to Target Successful !");
                Refresh();
                return ConnectResult::Connected;
            }
            result = WakeAgent();
            if (result == ConnectResult::Connected) return result;
            continue;
        }
        result = Handshake();
        if (result == ConnectResult::Connected) {
            // A handshake sent before may still be answered: that answer must not be read as
            // the next command's.
            if (attempt > 1) (void)DrainUntilQuiet(p.quietMs, deadline);
            return result;
        }
        if (Clock::now() >= deadline) break;
    }
    return result;
}

}  // namespace romlift
