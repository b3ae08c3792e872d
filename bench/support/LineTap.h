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
        // The first erase frame after the board's handshake answer (monotonic seconds; -1:
        // not yet): what a connect agrees on the line before it is not part of the load.
        double firstHostAfterHandshake = -1;
        double lastBoard = -1;
        // The board's last byte before the host began to put the line back to plain 57600
        // after a load (romlift-cli does at its end); -1 when it has not.
        double lastBoardBeforeRestore = -1;
        uint8_t lastAnswer[2] = {};     // the board's last two bytes
        uint8_t recent[3] = {};         // the board's last three bytes, oldest first
        bool checksumAnswered = false;  // a region checksum result went to the host
        // Where the load's time ends: before the closing line restore when there was one.
        double LoadEnd() const
        {
            return lastBoardBeforeRestore >= 0 ? lastBoardBeforeRestore : lastBoard;
        }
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
