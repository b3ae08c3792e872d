// A healthy agent at the far end of a pseudo-terminal pair, answering on its own thread as
// fast as the kernel passes the bytes: the unpaced line for host-side measurements. It keeps
// nothing of what it saw.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace bench {

class PtyAgent {
public:
    PtyAgent();
    ~PtyAgent();
    PtyAgent(const PtyAgent&) = delete;
    PtyAgent& operator=(const PtyAgent&) = delete;

    bool ok() const { return master_ >= 0; }
    // The terminal device the host opens.
    const std::string& devicePath() const { return path_; }
    uint64_t framesAnswered() const { return frames_; }

private:
    void run();

    int master_ = -1;
    int slave_ = -1;  // held open so that the line outlives the host's closes
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> frames_{0};
    std::thread thread_;
};

}  // namespace bench
