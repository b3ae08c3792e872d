// A connect that waits for a board still busy with an earlier program's work.
#include "hostloader/engine/LoaderEngine.h"

#include <algorithm>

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

LoaderEngine::ConnectResult LoaderEngine::PatientHandshake()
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
