#include "bench/support/LineTap.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "bench/support/LoadRun.h"

namespace bench {

namespace {

void MakeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

// Writes all of buf (the far side may take it in pieces).
void WriteAll(int fd, const uint8_t* buf, ssize_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, buf, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                usleep(100);
                continue;
            }
            return;
        }
        buf += w;
        n -= w;
    }
}

}  // namespace

LineTap::LineTap(const std::string& boardLink, const std::string& tapLink) : tapLink_(tapLink)
{
    board_ = open(boardLink.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (board_ < 0 || master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (!name) return;
    // Held open so that the line outlives the loader's closes; raw until the loader sets it.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return;
    MakeRaw(board_);
    MakeRaw(slave_);
    unlink(tapLink.c_str());
    if (symlink(name, tapLink.c_str()) != 0) return;
    ready_ = true;
    thread_ = std::thread([this] { Run(); });
}

LineTap::~LineTap()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : {board_, master_, slave_})
        if (fd >= 0) close(fd);
    if (ready_) unlink(tapLink_.c_str());
}

void LineTap::Run()
{
    uint8_t buf[4096];
    while (!stop_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {board_, POLLIN, 0}};
        if (poll(fds, 2, 50) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) {
                const double now = monotonicSeconds();
                WriteAll(board_, buf, n);
                std::lock_guard<std::mutex> lock(mutex_);
                // Frames go out in one write each, so a read begins with a frame's command.
                if (span_.firstHostAfterHandshake < 0 && span_.boardBytes >= 2 && buf[0] == 'e')
                    span_.firstHostAfterHandshake = now;
                else if (span_.firstHostAfterHandshake >= 0 && buf[0] == 'K' &&
                         span_.lastBoardBeforeRestore < 0)
                    span_.lastBoardBeforeRestore = span_.lastBoard;
                span_.hostBytes += static_cast<uint64_t>(n);
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = read(board_, buf, sizeof buf);
            if (n > 0) {
                WriteAll(master_, buf, n);
                const double now = monotonicSeconds();
                std::lock_guard<std::mutex> lock(mutex_);
                span_.boardBytes += static_cast<uint64_t>(n);
                span_.lastBoard = now;
                for (ssize_t i = 0; i < n; ++i) {
                    span_.recent[0] = span_.recent[1];
                    span_.recent[1] = span_.recent[2];
                    span_.recent[2] = buf[i];
                    // ACK, 'C', then the result's option byte: the region checksum answer.
                    if (span_.recent[0] == 0x05 && span_.recent[1] == 'C' &&
                        span_.recent[2] == 0x02)
                        span_.checksumAnswered = true;
                }
                if (n >= 2) {
                    span_.lastAnswer[0] = buf[n - 2];
                    span_.lastAnswer[1] = buf[n - 1];
                } else {
                    span_.lastAnswer[0] = span_.lastAnswer[1];
                    span_.lastAnswer[1] = buf[0];
                }
            }
        }
        if ((fds[0].revents | fds[1].revents) & (POLLHUP | POLLERR)) usleep(1000);
    }
}

LineTap::Span LineTap::Read()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return span_;
}

void LineTap::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    span_ = Span();
}

bool LineTap::WaitForQuietAfterWork(double quietSeconds, double timeoutSeconds)
{
    const double end = monotonicSeconds() + timeoutSeconds;
    while (monotonicSeconds() < end) {
        const Span s = Read();
        if (s.firstHostAfterHandshake >= 0 && s.lastBoard > s.firstHostAfterHandshake &&
            monotonicSeconds() - s.lastBoard >= quietSeconds)
            return true;
        usleep(10000);
    }
    return false;
}

bool LineTap::WaitForBoardBytes(uint64_t bytes, double timeoutSeconds)
{
    const double end = monotonicSeconds() + timeoutSeconds;
    while (monotonicSeconds() < end) {
        if (Read().boardBytes >= bytes) return true;
        usleep(5000);
    }
    return false;
}

}  // namespace bench
