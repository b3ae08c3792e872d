#include "PtyAgent.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

size_t FrameLength(uint8_t command)
{
    switch (command) {
    case 'e': return 11;
    case 'W': return 135;
    default: return 1;
    }
}

void WriteAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
}

}  // namespace

PtyAgent::PtyAgent()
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
    std::vector<uint8_t> pending;
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0 || !(p.revents & POLLIN)) continue;
        uint8_t buf[256];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) continue;
        pending.insert(pending.end(), buf, buf + n);
        while (!pending.empty() && pending.size() >= FrameLength(pending[0])) {
            const size_t len = FrameLength(pending[0]);
            std::vector<uint8_t> frame(pending.begin(), pending.begin() + static_cast<long>(len));
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(len));
            std::vector<uint8_t> answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto it = overrides_.find(frames_.size());
                answer = it != overrides_.end() ? it->second : HealthyAnswer(frame);
                frames_.push_back(frame);
            }
            WriteAll(master_, answer);
        }
    }
}
