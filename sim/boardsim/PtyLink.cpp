#include "sim/boardsim/PtyLink.h"

#include "sim/boardsim/CrashCleanup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace boardsim {

PtyLink::~PtyLink() { close(); }

namespace {

// The process of a running boardsim serving the terminal that link leads to, or 0.
pid_t servingProcess(const std::string& link)
{
    int fd = ::open(link.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return 0;  // leads nowhere (any more)
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    pid_t holder = 0;
    if (fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) holder = lock.l_pid;
    ::close(fd);
    return holder;
}

}  // namespace

bool PtyLink::open(const std::string& linkPath, std::string& error)
{
    struct stat st;
    const bool exists = lstat(linkPath.c_str(), &st) == 0;
    if (exists && !S_ISLNK(st.st_mode)) {
        error = linkPath + " exists and is not a symbolic link";
        return false;
    }
    if (exists) {
        if (pid_t holder = servingProcess(linkPath)) {
            error = linkPath + " is served by a running boardsim (process " +
                    std::to_string(holder) + "); stop that one or give another path";
            return false;
        }
    }
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(master_);
    if (name == nullptr) {
        error = "cannot name the pseudo-terminal";
        return false;
    }
    device_ = name;
    keepOpen_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (keepOpen_ < 0) {
        error = "cannot open " + device_ + ": " + std::strerror(errno);
        return false;
    }
    termios tio{};
    tcgetattr(keepOpen_, &tio);
    cfmakeraw(&tio);
    cfsetispeed(&tio, B57600);
    cfsetospeed(&tio, B57600);
    tcsetattr(keepOpen_, TCSANOW, &tio);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(keepOpen_, F_SETLK, &lock) != 0) {
        error = "cannot lock " + device_ + ": " + std::strerror(errno);
        return false;
    }

    if (exists) {
        if (unlink(linkPath.c_str()) != 0 && errno != ENOENT) {
            error = "cannot replace " + linkPath + ": " + std::strerror(errno);
            return false;
        }
    }
    // Known to the crash handlers before it exists, so that no moment leaves it behind.
    crashcleanup::watchLink(linkPath, device_);
    if (symlink(device_.c_str(), linkPath.c_str()) != 0) {
        error = "cannot create the link " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    link_ = linkPath;
    return true;
}

void PtyLink::close()
{
    if (!link_.empty()) {
        char target[PATH_MAX];
        ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == device_) unlink(link_.c_str());
        link_.clear();
    }
    if (keepOpen_ >= 0) ::close(keepOpen_);
    if (master_ >= 0) ::close(master_);
    keepOpen_ = master_ = -1;
}

void PtyLink::receive(std::vector<uint8_t>& out, size_t max)
{
    uint8_t buffer[512];
    while (max > 0) {
        ssize_t n = ::read(master_, buffer, max < sizeof buffer ? max : sizeof buffer);
        if (n <= 0) return;  // nothing waiting (EAGAIN), or no program has the device open
        out.insert(out.end(), buffer, buffer + n);
        max -= static_cast<size_t>(n);
    }
}

size_t PtyLink::send(const uint8_t* data, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(master_, data + done, count - done);
        if (n <= 0) break;  // the terminal's input queue is full for now
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace boardsim

namespace boardsim {

uint32_t PtyLink::hostBaud() const
{
    // The terminal's settings, as the host's end set them, are seen from this end too.
    termios tio{};
    if (master_ < 0 || tcgetattr(master_, &tio) != 0) return 0;
    switch (cfgetospeed(&tio)) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
    }
}

}  // namespace boardsim
