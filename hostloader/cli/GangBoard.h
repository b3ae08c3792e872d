// One board of a many-boards command: its own engine on its own line, run on a thread of its
// own, with the whole command (connect, then load, verify or erase) so that a slow or failing
// board never holds up another. What it reports is kept as a snapshot that the view reads
// from another thread; the engine's thread only stores, never draws or writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "hostloader/cli/CliOptions.h"
#include "hostloader/cli/GangImage.h"
#include "hostloader/cli/RecordedOpenError.h"
#include "hostloader/engine/LoaderEngine.h"
#include "hostloader/engine/LoaderEvents.h"
#include "platform/SerialPort.h"

namespace romlift {

// How far a board has come, as its latest report left it.
struct BoardSnapshot {
    std::string phase = "Wait";  // Wait, Connect, Erase, Load, Verify, then Done
    uint32_t percent = 0;
    uint64_t done = 0;                  // bytes of the command confirmed so far
    uint64_t total = 0;                 // bytes of the command
    double phaseSeconds = 0;            // since the phase began
    double seconds = 0;                 // since the board started
    std::string progressText;           // the engine's, e.g. "Load 42% complete"
    std::string status;                 // the latest status text
    std::optional<LineAgreement> line;  // what the connect agreed (none: it did not connect)
    bool finished = false;
    bool ok = false;
    bool stopped = false;  // ended by a stop request
    uint64_t changes = 0;  // counts every report: a view redraws what changed
};

class GangBoard : private LoaderEvents {
public:
    // `options` and `image` outlive the board and are only read.
    GangBoard(std::string port, platform::SerialSystem& serials, const CliOptions& options,
              const GangImage& image);
    GangBoard(const GangBoard&) = delete;
    GangBoard& operator=(const GangBoard&) = delete;

    // Connects and carries out the command; call once, on the board's own thread.
    void Run();
    // Ends the board's work after its current frame (an erase: after the current step's
    // answer); a board not yet at work does nothing more. Only atomic stores: safe from a
    // signal handler and from any thread.
    void RequestStop();

    const std::string& Port() const { return port_; }
    BoardSnapshot Snapshot() const;

private:
    void OnStatus(const std::string& text) override;
    void OnProgress(LoaderPhase phase, uint32_t percent, const std::string& text) override;
    void OnAlert(const std::string& text, const std::string& caption) override;

    OperationResult Load(bool flash);
    static OperationResult StoppedBefore();
    void SetPhase(const std::string& phase);
    void Finish(const OperationResult& result);

    const std::string port_;
    const CliOptions& options_;
    const GangImage& image_;
    RecordedOpenError serials_;  // why this board's port would not open
    LoaderEngine engine_;
    std::atomic<bool> stopRequested_{false};

    // Set under mutex_: a board whose thread has not begun yet counts from its construction.
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point phaseStarted_ = started_;
    mutable std::mutex mutex_;
    BoardSnapshot shown_;
};

}  // namespace romlift
