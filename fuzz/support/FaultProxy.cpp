#include "fuzz/support/FaultProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/LoaderExtensions.h"

namespace faultproxy {

Fault Fault::replace(uint8_t command, unsigned occurrence, size_t offset, uint8_t value)
{
    return Fault{Replace, command, occurrence, offset, value, 0, false};
}

Fault Fault::duplicate(uint8_t command, unsigned occurrence, size_t offset)
{
    return Fault{Duplicate, command, occurrence, offset, 0, 0, false};
}

Fault Fault::compensate(uint8_t command, unsigned occurrence, size_t offset, size_t secondOffset,
                        uint8_t delta)
{
    return Fault{Compensate, command, occurrence, offset, delta, secondOffset, false};
}

Fault Fault::withFixedCrc() const
{
    Fault f = *this;
    f.fixCrc = true;
    return f;
}

bool ParseFault(const std::string& text, Fault* fault, std::string* error)
{
    auto fail = [&](const char* why) {
        *error = "bad fault \"" + text + "\": " + why;
        return false;
    };
    std::string t = text;
    bool fixCrc = !t.empty() && t.back() == '!';
    if (fixCrc) t.pop_back();
    const size_t hash = t.find('#'), at = t.find('@');
    if (t.size() < 5 || hash != 1 || at == std::string::npos || at < 3)
        return fail("expected C#N@OFFSET followed by =HEX, + or ~OFFSET2:HEX");
    const uint8_t command = static_cast<uint8_t>(t[0]);
    char* end = nullptr;
    const unsigned long occurrence = std::strtoul(t.c_str() + 2, &end, 10);
    if (end != t.c_str() + at || occurrence == 0) return fail("the occurrence counts from 1");
    const unsigned long offset = std::strtoul(t.c_str() + at + 1, &end, 10);
    if (end == t.c_str() + at + 1) return fail("no byte offset");
    const std::string rest = end;
    if (rest == "+") {
        if (fixCrc) return fail("a duplicated byte cannot keep the CRC");
        *fault = Fault::duplicate(command, static_cast<unsigned>(occurrence), offset);
    } else if (rest.size() > 1 && rest[0] == '=') {
        const unsigned long value = std::strtoul(rest.c_str() + 1, &end, 16);
        if (*end != '\0' || value > 0xFF) return fail("the new byte is one hexadecimal byte");
        *fault = Fault::replace(command, static_cast<unsigned>(occurrence), offset,
                                static_cast<uint8_t>(value));
    } else if (rest.size() > 1 && rest[0] == '~') {
        const unsigned long second = std::strtoul(rest.c_str() + 1, &end, 10);
        if (*end != ':' || second == offset)
            return fail("expected ~OFFSET2:HEX with another offset");
        const unsigned long delta = std::strtoul(end + 1, &end, 16);
        if (*end != '\0' || delta == 0 || delta > 0xFF)
            return fail("the change is one hexadecimal byte, not 0");
        *fault = Fault::compensate(command, static_cast<unsigned>(occurrence), offset, second,
                                   static_cast<uint8_t>(delta));
    } else {
        return fail("expected =HEX, + or ~OFFSET2:HEX after the offset");
    }
    fault->fixCrc = fixCrc;
    return true;
}

FaultProxy::FaultProxy(std::string boardLink, std::vector<Fault> faults,
                       std::vector<AnswerFault> answerFaults)
    : boardLink_(std::move(boardLink)), faults_(std::move(faults)), applied_(faults_.size(), false),
      answerFaults_(std::move(answerFaults)), answerApplied_(answerFaults_.size(), false)
{}

FaultProxy::~FaultProxy() { stop(); }

bool FaultProxy::start(const std::string& hostLink, std::string* error)
{
    board_ = ::open(boardLink_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (board_ < 0) {
        *error = "cannot open " + boardLink_ + ": " + std::strerror(errno);
        return false;
    }
    termios tio{};
    tcgetattr(board_, &tio);
    cfmakeraw(&tio);
    tcsetattr(board_, TCSANOW, &tio);
    tcflush(board_, TCIOFLUSH);
    if (!host_.open(hostLink, *error)) return false;
    if (pipe(wake_) != 0) {
        *error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void FaultProxy::stop()
{
    if (thread_.joinable()) {
        const char stopByte = 0;
        (void)!::write(wake_[1], &stopByte, 1);
        thread_.join();
    }
    for (int& fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    host_.close();
    if (board_ >= 0) ::close(board_);
    board_ = -1;
}

std::vector<bool> FaultProxy::applied() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return applied_;
}

unsigned FaultProxy::appliedCount() const
{
    unsigned n = 0;
    for (bool a : applied()) n += a ? 1 : 0;
    return n;
}

unsigned FaultProxy::answerFaultsApplied() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    unsigned n = 0;
    for (bool a : answerApplied_) n += a ? 1 : 0;
    return n;
}

unsigned FaultProxy::framesOf(uint8_t command) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tracker_.framesOf(command);
}

uint64_t FaultProxy::compressedWriteBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return tracker_.compressedWriteBytes();
}

unsigned FaultProxy::mostWritesOutstanding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mostWritesOutstanding_;
}

void FaultProxy::flushTo(int fd, std::vector<uint8_t>& pending)
{
    size_t done = 0;
    while (done < pending.size()) {
        const ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
        if (n <= 0) break;  // full for now (or the other side is gone)
        done += static_cast<size_t>(n);
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
}

void FaultProxy::fromHost(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint8_t byte : bytes) {
        const BytePlace place = tracker_.next(byte);
        if (place.command == 'W' && place.length != 0 && place.offset + 1 == place.length) {
            ++writesSent_;
            if (writesSent_ > writeAnswers_)
                mostWritesOutstanding_ =
                    std::max(mostWritesOutstanding_, writesSent_ - writeAnswers_);
        }
        uint8_t out = byte;
        bool twice = false;
        bool fixCrc = false;
        for (size_t i = 0; i < faults_.size(); ++i) {
            const Fault& f = faults_[i];
            if (applied_[i] || f.command != place.command || f.occurrence != place.occurrence)
                continue;
            fixCrc = fixCrc || (f.fixCrc && place.checked);
            if (f.offset == place.offset) {
                if (f.kind == Fault::Replace) out = f.value;
                if (f.kind == Fault::Duplicate) twice = true;
                if (f.kind == Fault::Compensate) out = static_cast<uint8_t>(out + f.value);
                if (f.kind != Fault::Compensate && !(f.fixCrc && place.checked)) applied_[i] = true;
            }
            if (f.kind == Fault::Compensate && f.secondOffset == place.offset) {
                out = static_cast<uint8_t>(out - f.value);
                if (!(f.fixCrc && place.checked)) applied_[i] = true;
            }
        }
        if (fixCrc && place.offset == 0) holding_ = true;
        if (!holding_) {
            toBoard_.push_back(out);
            if (twice) toBoard_.push_back(out);
            continue;
        }
        heldFrame_.push_back(out);
        if (place.length != 0 && place.offset + 1 == place.length) {
            // The whole frame is in: its CRC over the damaged bytes, then out it goes.
            loader::appendCrc(heldFrame_.data(), heldFrame_.size() - loader::CRC_BYTES);
            toBoard_.insert(toBoard_.end(), heldFrame_.begin(), heldFrame_.end());
            for (size_t i = 0; i < faults_.size(); ++i)
                if (faults_[i].fixCrc && faults_[i].command == place.command &&
                    faults_[i].occurrence == place.occurrence)
                    applied_[i] = true;
            heldFrame_.clear();
            holding_ = false;
        }
    }
}

void FaultProxy::fromBoard(const uint8_t* bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
        tracker_.boardSent(bytes[i]);
        if (lastFromBoard_ == 0x05 && bytes[i] == 'W') ++writeAnswers_;
        lastFromBoard_ = bytes[i];
        toHost(bytes[i]);
    }
}

void FaultProxy::toHost(uint8_t byte)
{
    const bool pending =
        std::find(answerApplied_.begin(), answerApplied_.end(), false) != answerApplied_.end();
    if (!answerFaultsActive_.empty()) {
        ++answerOffset_;
        for (auto it = answerFaultsActive_.begin(); it != answerFaultsActive_.end();) {
            if (answerFaults_[*it].offset != answerOffset_) {
                ++it;
                continue;
            }
            byte = answerFaults_[*it].value;
            answerApplied_[*it] = true;
            it = answerFaultsActive_.erase(it);
        }
        toHost_.push_back(byte);
        return;
    }
    if (ackHeld_) {
        // The byte after an ACK: the answer's status.
        ackHeld_ = false;
        const unsigned seen = ++answersSeen_[byte];
        uint8_t ack = loader::ACK, status = byte;
        answerOffset_ = 1;
        for (size_t i = 0; i < answerFaults_.size(); ++i) {
            const AnswerFault& f = answerFaults_[i];
            if (answerApplied_[i] || f.status != byte || f.occurrence != seen) continue;
            if (f.offset == 0) {
                ack = f.value;
                answerApplied_[i] = true;
            } else if (f.offset == 1) {
                status = f.value;
                answerApplied_[i] = true;
            } else {
                answerFaultsActive_.push_back(i);
            }
        }
        toHost_.push_back(ack);
        toHost_.push_back(status);
        return;
    }
    if (byte == loader::ACK && pending) {
        ackHeld_ = true;
        return;
    }
    toHost_.push_back(byte);
}

void FaultProxy::releaseHeldAck()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ackHeld_) return;
    ackHeld_ = false;
    toHost_.push_back(loader::ACK);
}

void FaultProxy::followHostSpeed()
{
    // The line runs at the speed the host set on its end: boardsim sees it on the board's.
    termios host{}, board{};
    if (tcgetattr(host_.fd(), &host) != 0 || tcgetattr(board_, &board) != 0) return;
    if (cfgetospeed(&host) == cfgetospeed(&board)) return;
    cfsetispeed(&board, cfgetospeed(&host));
    cfsetospeed(&board, cfgetospeed(&host));
    tcsetattr(board_, TCSANOW, &board);
}

void FaultProxy::run()
{
    bool boardGone = false;
    for (;;) {
        pollfd fds[3] = {{wake_[0], POLLIN, 0}, {host_.fd(), POLLIN, 0}, {board_, POLLIN, 0}};
        if (!toHost_.empty()) fds[1].events |= POLLOUT;
        if (!toBoard_.empty()) fds[2].events |= POLLOUT;
        if (boardGone) fds[2].fd = -1;
        // An ACK held back goes on by itself when nothing follows it soon (the last byte of
        // an answer that merely holds the value 05).
        const int ready = poll(fds, 3, ackHeld_ ? 5 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (ready == 0) releaseHeldAck();
        if (fds[0].revents != 0) return;
        followHostSpeed();
        if (fds[1].revents & POLLIN) {
            std::vector<uint8_t> bytes;
            host_.receive(bytes, 4096);  // what the host has written so far
            fromHost(bytes);
        }
        if (!boardGone && (fds[2].revents & POLLIN)) {
            uint8_t buffer[512];
            const ssize_t n = ::read(board_, buffer, sizeof buffer);
            if (n > 0) fromBoard(buffer, static_cast<size_t>(n));
        }
        if (!boardGone && (fds[2].revents & (POLLHUP | POLLERR)))
            boardGone = true;  // boardsim ended
        if (!toHost_.empty()) {
            const size_t taken = host_.send(toHost_.data(), toHost_.size());
            toHost_.erase(toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        if (boardGone)
            toBoard_.clear();
        else if (!toBoard_.empty())
            flushTo(board_, toBoard_);
    }
}

}  // namespace faultproxy
