#include "testsupport/PtyAgent.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "protocol/LoaderProtocol.h"

namespace {

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// Bytes of the frame that starts pending, 0 while its option byte has not arrived.
size_t FrameLength(const std::vector<uint8_t>& pending)
{
    switch (pending[0]) {
    case 'e': return 11;
    case 'r':
    case 'E': return 7;
    case 'w':
    case 'R':
    case 'W': return pending.size() < 2 ? 0 : 7 + loader::optionDataLength(pending[1]);
    default: return 1;
    }
}

uint64_t Key(bool flash, uint32_t address) { return (uint64_t(flash) << 32) | address; }

}  // namespace

namespace testsupport {

PtyAgent::PtyAgent()
    : PtyAgent([this](const uint8_t* bytes, size_t count, std::vector<uint8_t>& answers) {
          return Script(bytes, count, answers);
      })
{}

PtyAgent::PtyAgent(Responder responder) : respond_(std::move(responder))
{
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        std::perror("openpty");
        std::abort();
    }
    path_ = name;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

PtyAgent::~PtyAgent()
{
    stop_ = true;
    thread_.join();
    close(master_);
    close(slave_);
}

void PtyAgent::Override(size_t index, std::vector<uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_[index] = std::move(bytes);
}

std::vector<std::vector<uint8_t>> PtyAgent::Frames()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

std::vector<uint8_t> PtyAgent::Record(uint8_t status, uint32_t i0, uint32_t i1, uint32_t i2,
                                      uint32_t i3)
{
    std::vector<uint8_t> a = {0x05, status, static_cast<uint8_t>(status == 'e' ? 0x2A : 0x0A)};
    PutBe32(a, i0);
    PutBe32(a, i1);
    PutBe32(a, i2);
    PutBe32(a, i3);
    uint32_t sum = 0;
    for (size_t i = 2; i < a.size(); ++i) sum += a[i];
    a.push_back(static_cast<uint8_t>(sum));
    return a;
}

std::vector<uint8_t> PtyAgent::Memory(bool flash, uint32_t address, size_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i) bytes.push_back(Peek(flash, uint32_t(address + i)));
    return bytes;
}

void PtyAgent::Poke(bool flash, uint32_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < bytes.size(); ++i) memory_[Key(flash, uint32_t(address + i))] = bytes[i];
}

uint8_t PtyAgent::Peek(bool flash, uint32_t address) const
{
    auto it = memory_.find(Key(flash, address));
    return it != memory_.end() ? it->second : (flash ? 0xFF : 0x00);
}

std::vector<uint8_t> PtyAgent::Execute(const std::vector<uint8_t>& frame)
{
    const uint8_t command = frame[0];
    if (command != 'e' && command != 'W' && command != 'r' && command != 'R')
        return HealthyAnswer(frame);
    const bool flash = loader::optionIsFlash(frame[1]);
    const uint32_t address = Be32(&frame[2]);
    if (command == 'e') {
        const uint32_t end = Be32(&frame[6]);
        if (end > address)
            memory_.erase(memory_.lower_bound(Key(flash, address)),
                          memory_.lower_bound(Key(flash, end)));
        return HealthyAnswer(frame);
    }
    // Items of 4 bytes, most significant first: each is the little-endian word at its address.
    const uint32_t n = loader::optionDataLength(frame[1]);
    if (command == 'r') {
        std::vector<uint8_t> a = {0x05, 'r', loader::answerOption(n / 4, 4, 0)};
        for (uint32_t i = 0; i < n; ++i)
            a.push_back(Peek(flash, address + 4 * (i / 4) + 3 - i % 4));
        a.push_back(loader::checksum(&a[2], a.size() - 2));
        return a;
    }
    for (uint32_t w = 0; w < n / 4; ++w) {
        const uint8_t* item = &frame[6 + 4 * w];
        const uint32_t at = address + 4 * w;
        if (command == 'W') {
            for (uint32_t b = 0; b < 4; ++b) memory_[Key(flash, at + b)] = item[3 - b];
            continue;
        }
        uint32_t found = 0;
        for (uint32_t b = 0; b < 4; ++b) found |= uint32_t(Peek(flash, at + b)) << (8 * b);
        if (found != Be32(item)) return Record('v', at, Be32(item), found);
    }
    return {0x05, command};
}

std::vector<uint8_t> PtyAgent::HealthyAnswer(const std::vector<uint8_t>& frame)
{
    switch (frame[0]) {
    case 'H': return {0x05, 'H'};
    case 'W': return {0x05, 'W'};
    case 'e': {
        const uint32_t start = Be32(&frame[2]);
        const uint32_t end = Be32(&frame[6]);
        std::vector<uint8_t> all;
        for (uint64_t step = start; step < end; step += 0x40000) {
            std::vector<uint8_t> r = Record('e', start, end, static_cast<uint32_t>(step));
            all.insert(all.end(), r.begin(), r.end());
        }
        all.push_back(0x05);
        all.push_back('E');
        return all;
    }
    default: return {0xA1};
    }
}

void PtyAgent::Run()
{
    std::vector<uint8_t> answers;
    uint8_t buf[4096];
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        answers.clear();
        framesAnswered_ += respond_(buf, static_cast<size_t>(n), answers);
        WriteAll(answers);
    }
}

void PtyAgent::WriteAll(const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size() && !stop_) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p{master_, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
}

size_t PtyAgent::Script(const uint8_t* bytes, size_t count, std::vector<uint8_t>& answers)
{
    pending_.insert(pending_.end(), bytes, bytes + count);
    size_t frames = 0;
    while (!pending_.empty() && FrameLength(pending_) != 0 &&
           pending_.size() >= FrameLength(pending_)) {
        const size_t len = FrameLength(pending_);
        std::vector<uint8_t> frame(pending_.begin(), pending_.begin() + static_cast<long>(len));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(len));
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = overrides_.find(frames_.size());
        const std::vector<uint8_t> answer = it != overrides_.end() ? it->second : Execute(frame);
        answers.insert(answers.end(), answer.begin(), answer.end());
        frames_.push_back(frame);
        ++frames;
    }
    return frames;
}

}  // namespace testsupport
