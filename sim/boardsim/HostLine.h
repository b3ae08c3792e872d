// The host side of the board's serial line: what the UART model receives from and sends to the
// desktop program. boardsim bridges it to a pseudo-terminal (PtyLink); tests use MemoryLine.
// A wrapper around another HostLine can change what passes (e.g. inject line faults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace boardsim {

class HostLine {
public:
    virtual ~HostLine() = default;
    // Appends up to max of the bytes the host has sent so far, without waiting; the rest stay
    // on the line for later.
    virtual void receive(std::vector<uint8_t>& out, size_t max) = 0;
    // Sends bytes to the host without waiting; returns how many were taken.
    virtual size_t send(const uint8_t* data, size_t count) = 0;
    // The speed the host's end of the line runs at, in baud; 0 when the line has none (the
    // board's UART then always reads it right).
    virtual uint32_t hostBaud() const { return 0; }
};

// A line in memory: the test writes what the host sends and takes what the board answered.
class MemoryLine : public HostLine {
public:
    void hostWrite(const std::vector<uint8_t>& bytes)
    {
        toBoard_.insert(toBoard_.end(), bytes.begin(), bytes.end());
    }
    std::vector<uint8_t> hostRead()
    {
        std::vector<uint8_t> out(fromBoard_.begin(), fromBoard_.end());
        fromBoard_.clear();
        return out;
    }
    bool boardHasUnread() const { return !toBoard_.empty(); }
    size_t unreadByBoard() const { return toBoard_.size(); }
    // Writes the board made (each would wake the host once).
    size_t hostWrites() const { return sends_; }

    void receive(std::vector<uint8_t>& out, size_t max) override
    {
        const size_t n = toBoard_.size() < max ? toBoard_.size() : max;
        out.insert(out.end(), toBoard_.begin(), toBoard_.begin() + static_cast<long>(n));
        toBoard_.erase(toBoard_.begin(), toBoard_.begin() + static_cast<long>(n));
    }
    size_t send(const uint8_t* data, size_t count) override
    {
        fromBoard_.insert(fromBoard_.end(), data, data + count);
        ++sends_;
        return count;
    }

private:
    std::deque<uint8_t> toBoard_;
    std::deque<uint8_t> fromBoard_;
    size_t sends_ = 0;
};

}  // namespace boardsim
