// A serial line between the host and boardsim that damages chosen bytes of chosen frames on
// the way to the board. It offers the host a pseudo-terminal of its own (a link, like
// boardsim's), opens boardsim's link, and copies bytes both ways; each Fault names a frame by
// command character and occurrence and a byte by its offset in the frame (0: the command
// character), and is applied once. An AnswerFault does the same on the way back: it names an
// answer by its status character and occurrence (an ACK followed by that status) and a byte
// by its offset (0: the ACK). Other bytes pass unchanged.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/support/HostFrameTracker.h"
#include "sim/boardsim/PtyLink.h"

namespace faultproxy {

struct Fault {
    enum Kind {
        Replace,     // the byte at offset becomes value
        Duplicate,   // the byte at offset goes out twice
        Compensate,  // value is added at offset and subtracted at secondOffset: the 8-bit
                     // sum of the frame still holds
    };
    Kind kind;
    uint8_t command;
    unsigned occurrence;
    size_t offset;
    uint8_t value = 0;
    size_t secondOffset = 0;
    // In a checked frame, put the CRC-16 right again after the damage (a line error the CRC
    // does not see). Replace and Compensate only; the frame is held back until it is whole.
    bool fixCrc = false;

    static Fault replace(uint8_t command, unsigned occurrence, size_t offset, uint8_t value);
    static Fault duplicate(uint8_t command, unsigned occurrence, size_t offset);
    static Fault compensate(uint8_t command, unsigned occurrence, size_t offset,
                            size_t secondOffset, uint8_t delta);
    Fault withFixedCrc() const;
};

// A byte of an answer from the board replaced (several faults may name the same answer).
struct AnswerFault {
    uint8_t status;
    unsigned occurrence;  // 1: the first answer with this status
    size_t offset;        // 0: the ACK, 1: the status character
    uint8_t value;
};

// "W#5@0=65" (replace), "W#3@40+" (duplicate), "W#2@2~9:1" (add 01 at 2, subtract at 9),
// each with a trailing "!" for a fixed CRC; false with *error otherwise.
bool ParseFault(const std::string& text, Fault* fault, std::string* error);

class FaultProxy {
public:
    FaultProxy(std::string boardLink, std::vector<Fault> faults,
               std::vector<AnswerFault> answerFaults = {});
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // Opens boardsim's link, creates the host's link and starts copying.
    bool start(const std::string& hostLink, std::string* error);
    void stop();

    // Faults applied so far, in the order given (a fault counts once it has changed its
    // frame completely).
    std::vector<bool> applied() const;
    unsigned appliedCount() const;
    // Answer faults applied so far.
    unsigned answerFaultsApplied() const;
    // Frames of this kind the host has sent so far.
    unsigned framesOf(uint8_t command) const;
    // The bytes the host's 'Z' frames said they write, the question whether the agent takes
    // them included.
    uint64_t compressedWriteBytes() const;
    // The most write frames the host had sent whole at any moment beyond the write answers
    // (05 57) the board had sent by then: how many blocks the host keeps on the line.
    unsigned mostWritesOutstanding() const;

private:
    void run();
    void fromHost(const std::vector<uint8_t>& bytes);
    void fromBoard(const uint8_t* bytes, size_t count);
    // One byte from the board on its way to the host, answer faults applied.
    void toHost(uint8_t byte);
    // An ACK held back until the byte after it shows which answer it starts goes on as it is.
    void releaseHeldAck();
    // Gives boardsim's end the speed the host set on its own.
    void followHostSpeed();
    static void flushTo(int fd, std::vector<uint8_t>& pending);

    std::string boardLink_;
    std::vector<Fault> faults_;
    std::vector<bool> applied_;
    boardsim::PtyLink host_;
    int board_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;  // tracker_, applied_
    HostFrameTracker tracker_;
    unsigned writesSent_ = 0, writeAnswers_ = 0, mostWritesOutstanding_ = 0;
    uint8_t lastFromBoard_ = 0;
    std::vector<uint8_t> toBoard_, toHost_, heldFrame_;
    bool holding_ = false;
    std::vector<AnswerFault> answerFaults_;
    std::vector<bool> answerApplied_;
    std::map<uint8_t, unsigned> answersSeen_;
    bool ackHeld_ = false;
    // The faults, at offsets beyond the status, of the answer passing (several may damage it).
    std::vector<size_t> answerFaultsActive_;
    size_t answerOffset_ = 0;
};

}  // namespace faultproxy
