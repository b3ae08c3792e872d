// A pseudo-terminal put between a loader and a board's line, passing every byte on in both
// directions and noting when it passed. A load is timed on the line itself this way, the same
// for any program driving it: from the first byte the host sends after the handshake's answer
// to the last byte the board answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace bench {

class LineTap {
public:
    // Opens `boardLink` (the board's terminal) and offers its own terminal at `tapLink`.
    LineTap(const std::string& boardLink, const std::string& tapLink);
    ~LineTap();
    LineTap(const LineTap&) = delete;
    LineTap& operator=(const LineTap&) = delete;
    bool Ready() const { return ready_; }

    struct Span {
        uint64_t hostBytes = 0, boardBytes = 0;  // passed since Reset
        double firstHostAfterHandshake = -1;     // monotonic seconds; -1: not yet
        double lastBoard = -1;
        uint8_t lastAnswer[2] = {};              // the board's last two bytes
    };
    Span Read();
    // Forgets what passed (a new program is about to connect).
    void Reset();
    // Waits until the board has answered something after the host began, then nothing for
    // `quietSeconds`; false after `timeoutSeconds`.
    bool WaitForQuietAfterWork(double quietSeconds, double timeoutSeconds);
    // Waits until the board has sent at least `bytes` since Reset.
    bool WaitForBoardBytes(uint64_t bytes, double timeoutSeconds);

private:
    void Run();

    int board_ = -1, master_ = -1, slave_ = -1;
    bool ready_ = false;
    std::string tapLink_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Span span_;
};

}  // namespace bench
