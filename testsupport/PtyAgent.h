// A loader agent at the far end of a real pseudo-terminal pair: the host opens the terminal's
// device path like any serial port, and a thread answers what it sends.
//
// By default the agent is scripted: it reads the frames the host sends ('H', 'e', 'W', 'r',
// 'R'), records them, and answers as a healthy agent would unless a test has put its own
// answer in for that frame. It keeps a memory of what was erased and written (flash and SRAM
// apart; flash reads FF and SRAM 00 where nothing was written) so that reads and
// read-and-verify frames answer from it. Given a responder instead, it answers with that
// alone and keeps nothing (the benchmarks' agent that costs next to nothing).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PtyAgent {
public:
    // Takes bytes the host sent (split anyhow) and appends the answers to the frames they
    // complete; gives the number of frames answered.
    using Responder =
        std::function<size_t(const uint8_t* bytes, size_t count, std::vector<uint8_t>& answers)>;

    PtyAgent();  // the scripted agent
    explicit PtyAgent(Responder responder);
    ~PtyAgent();
    PtyAgent(const PtyAgent&) = delete;
    PtyAgent& operator=(const PtyAgent&) = delete;

    // The terminal the host opens.
    const std::string& DevicePath() const { return path_; }
    uint64_t FramesAnswered() const { return framesAnswered_; }

    // The scripted agent's:
    // Frame number `index` (0-based, in arrival order) is answered with `bytes` instead of
    // the healthy answer; empty bytes: no answer at all.
    void Override(size_t index, std::vector<uint8_t> bytes);
    std::vector<std::vector<uint8_t>> Frames();
    // Memory bytes in address order, and setting them behind the host's back.
    std::vector<uint8_t> Memory(bool flash, uint32_t address, size_t count);
    void Poke(bool flash, uint32_t address, const std::vector<uint8_t>& bytes);

    // Answers of a healthy agent, byte for byte.
    static std::vector<uint8_t> HealthyAnswer(const std::vector<uint8_t>& frame);
    static std::vector<uint8_t> Record(uint8_t status, uint32_t i0, uint32_t i1, uint32_t i2,
                                       uint32_t i3 = 0);

private:
    void Run();
    void WriteAll(const std::vector<uint8_t>& bytes);
    // The scripted agent: answers the frames the bytes complete.
    size_t Script(const uint8_t* bytes, size_t count, std::vector<uint8_t>& answers);
    // The healthy answer to a frame, carried out on the memory (mutex_ held).
    std::vector<uint8_t> Execute(const std::vector<uint8_t>& frame);
    uint8_t Peek(bool flash, uint32_t address) const;

    Responder respond_;
    int master_ = -1;
    int slave_ = -1;  // held open so that the line outlives the host's closes
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> framesAnswered_{0};
    std::vector<uint8_t> pending_;  // of the scripted agent, on its thread
    std::mutex mutex_;
    std::vector<std::vector<uint8_t>> frames_;
    std::map<size_t, std::vector<uint8_t>> overrides_;
    std::map<uint64_t, uint8_t> memory_;  // key: flash bit 32, address
};

}  // namespace testsupport
