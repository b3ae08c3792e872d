#include "platform/PosixSerial.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/FileLocks.h"
#include "platform/MarkedInput.h"
#include "platform/PortNames.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

speed_t SpeedOf(uint32_t baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    default: return B0;
    }
}

// Milliseconds left until deadline, at least 0.
int MsUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        // Round a sub-millisecond rest up so that a time-out never ends early.
        return deadline > Clock::now() ? 1 : 0;
    }
    return static_cast<int>(left.count()) + 1;
}

class PosixSerialPort : public SerialPort {
public:
    explicit PosixSerialPort(int fd) : fd_(fd) {}
    ~PosixSerialPort() override
    {
        flock(fd_, LOCK_UN);
        close(fd_);
    }

    bool Configure(const SerialLineSettings& settings) override
    {
        settings_ = settings;
        termios tio{};
        if (tcgetattr(fd_, &tio) != 0) return false;
        cfmakeraw(&tio);
        tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        // Line errors are marked in the input instead of arriving as plain bytes (a framing
        // error would otherwise read as 0x00): see MarkedInput.h.
        tio.c_iflag |= INPCK | PARMRK;
        tio.c_iflag &= ~(IGNPAR | ISTRIP | IGNBRK | BRKINT);
        tio.c_cc[VMIN] = 0;  // reads are paced by poll(), never by the driver
        tio.c_cc[VTIME] = 0;
        speed_t speed = SpeedOf(settings.baud);
        if (speed == B0) return false;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        if (tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
        // DTR and RTS off. A pseudo-terminal has no modem lines and refuses: that is fine.
        int lines = TIOCM_DTR | TIOCM_RTS;
        (void)ioctl(fd_, TIOCMBIC, &lines);
        AskForLowLatency();
        // Overruns never show in the input; drivers that count them say so here. A
        // pseudo-terminal counts nothing.
        countsOverruns_ = OverrunCount(&overrunsSeen_);
        return true;
    }

    size_t Read(uint8_t* buf, size_t count) override
    {
        if (failed_ || count == 0) return 0;
        const SerialTimeouts& t = settings_.timeouts;
        const bool intervalLimit = t.readIntervalMs != 0 && t.readIntervalMs != NO_INTERVAL_LIMIT;
        const bool totalLimit = t.readTotalMultiplierMs != 0 || t.readTotalConstantMs != 0;
        // Interval "none" with no total limit: give what is there now and return.
        const bool immediate = t.readIntervalMs == NO_INTERVAL_LIMIT && !totalLimit;

        const Clock::time_point start = Clock::now();
        const uint64_t totalMs =
            uint64_t(t.readTotalMultiplierMs) * count + uint64_t(t.readTotalConstantMs);
        const Clock::time_point totalDeadline = start + std::chrono::milliseconds(totalMs);
        Clock::time_point lastByte{};

        size_t got = 0;
        while (got < count) {
            int waitMs = -1;
            if (immediate) {
                waitMs = 0;
            } else {
                if (totalLimit) waitMs = MsUntil(totalDeadline);
                if (intervalLimit && got > 0) {
                    int gap = MsUntil(lastByte + std::chrono::milliseconds(t.readIntervalMs));
                    waitMs = waitMs < 0 ? gap : std::min(waitMs, gap);
                }
            }
            if (waitMs == 0 && !immediate) break;

            pollfd p{fd_, POLLIN, 0};
            int r = poll(&p, 1, waitMs);
            if (r < 0) {
                if (errno == EINTR) continue;
                return Fail(got);
            }
            if (r == 0) break;  // time-out
            if (p.revents & POLLIN) {
                // Marked input is never shorter than what it stands for: reading at most the
                // bytes still wanted never takes more than the caller asked for.
                uint8_t raw[256];
                ssize_t n = read(fd_, raw, std::min(sizeof raw, count - got));
                if (n > 0) {
                    const MarkedInputDecoder::Result d =
                        decoder_.Decode(raw, static_cast<size_t>(n), buf + got);
                    got += d.delivered;
                    if (d.delivered > 0) lastByte = Clock::now();
                    if (d.errors > 0 && settings_.abortOnError)
                        return LineFailure(got, "a framing or parity error in the input");
                    if (OverranSinceLastLook() && settings_.abortOnError)
                        return LineFailure(got, "the input overran: bytes were lost");
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                return Hangup(got, waitMs);
            }
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Hangup(got, waitMs);
            if (immediate) break;
        }
        return got;
    }

    std::string LineError() const override { return lineError_; }

    size_t Write(const uint8_t* buf, size_t count) override
    {
        if (failed_) return 0;
        const SerialTimeouts& t = settings_.timeouts;
        const bool limit = t.writeTotalMultiplierMs != 0 || t.writeTotalConstantMs != 0;
        const uint64_t totalMs =
            uint64_t(t.writeTotalMultiplierMs) * count + uint64_t(t.writeTotalConstantMs);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(totalMs);
        size_t done = 0;
        while (done < count) {
            ssize_t n = write(fd_, buf + done, count - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) {
                if (settings_.abortOnError) failed_ = true;
                break;
            }
            int waitMs = limit ? MsUntil(deadline) : -1;
            if (waitMs == 0) break;
            pollfd p{fd_, POLLOUT, 0};
            int r = poll(&p, 1, waitMs);
            if (r == 0) break;
            if (r < 0 && errno != EINTR) break;
            if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                if (settings_.abortOnError) failed_ = true;
                break;
            }
        }
        return done;
    }

    void DiscardInput() override
    {
        tcflush(fd_, TCIFLUSH);
        decoder_ = MarkedInputDecoder();  // a mark cut short belongs to what was dropped
    }

private:
    // Where the driver offers it (most USB serial adapters, the 8250 family), answers are
    // handed on at once instead of being held back for a latency timer: a stop-and-wait load
    // would pay that timer on every block.
    void AskForLowLatency()
    {
        serial_struct ss{};
        if (ioctl(fd_, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY)) return;
        ss.flags |= ASYNC_LOW_LATENCY;
        (void)ioctl(fd_, TIOCSSERIAL, &ss);
    }

    bool OverrunCount(uint64_t* count) const
    {
        serial_icounter_struct ic{};
        if (ioctl(fd_, TIOCGICOUNT, &ic) != 0) return false;
        *count = uint64_t(unsigned(ic.overrun)) + unsigned(ic.buf_overrun);
        return true;
    }

    bool OverranSinceLastLook()
    {
        uint64_t now = 0;
        if (!countsOverruns_ || !OverrunCount(&now) || now == overrunsSeen_) return false;
        overrunsSeen_ = now;
        return true;
    }

    size_t LineFailure(size_t got, const char* why)
    {
        failed_ = true;
        lineError_ = why;
        return got;
    }

    size_t Fail(size_t got)
    {
        if (settings_.abortOnError) failed_ = true;
        return got;
    }

    // The other end hung up (or the line failed). With abort-on-error the port is dead until
    // reopened; otherwise the read behaves as if nothing arrived until its time-out.
    size_t Hangup(size_t got, int waitMs)
    {
        if (settings_.abortOnError) return LineFailure(got, "the device hung up");
        if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        return got;
    }

    int fd_;
    SerialLineSettings settings_;
    bool failed_ = false;
    MarkedInputDecoder decoder_;
    bool countsOverruns_ = false;
    uint64_t overrunsSeen_ = 0;
    std::string lineError_;
};

// "permission denied", with the device's group where the system names it: users of serial
// adapters usually have to join it.
std::string PermissionDenied(const std::string& device)
{
    struct stat st {};
    if (stat(device.c_str(), &st) == 0)
        if (const group* g = getgrgid(st.st_gid); g && st.st_gid != 0)
            return std::string("permission denied (the device belongs to group ") + g->gr_name +
                   ")";
    return "permission denied";
}

}  // namespace

std::unique_ptr<SerialPort> PosixSerialSystem::Open(const std::string& name, std::string* error)
{
    std::string device = ResolvePortDevice(name, settingsPath_);
    auto fail = [&](const std::string& why) -> std::unique_ptr<SerialPort> {
        if (error) *error = device + ": " + why;
        return nullptr;
    };
    if (device.empty()) return fail("no device name");
    // No O_CREAT: only an existing device opens. O_NONBLOCK: never wait for a carrier;
    // reads and writes are paced by poll().
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENXIO || e == ENODEV) return fail("not found");
        if (e == EACCES || e == EPERM) return fail(PermissionDenied(device));
        if (e == EBUSY) return fail("in use by another program");
        return fail(std::strerror(e));
    }
    if (!isatty(fd)) {
        close(fd);
        return fail("not a serial device");
    }
    // flock holds against every other opener that locks, root included (TIOCEXCL does not).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        const long holder = e == EWOULDBLOCK ? FlockHolder(fd) : 0;
        close(fd);
        if (e != EWOULDBLOCK) return fail(std::strerror(e));
        return fail(holder > 0
                        ? "in use by another program (process " + std::to_string(holder) + ")"
                        : "in use by another program");
    }
    // A freshly opened port starts with empty buffers: bytes that arrived while nobody held
    // the device (the rest of an answer to a program that went away) belong to nobody.
    tcflush(fd, TCIOFLUSH);
    return std::make_unique<PosixSerialPort>(fd);
}

}  // namespace platform
