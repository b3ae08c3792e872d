#include "PtyLink.h"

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

bool PtyLink::open(const std::string &linkPath, std::string &error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char *name = ptsname(master_);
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

    struct stat st;
    if (lstat(linkPath.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = linkPath + " exists and is not a symbolic link";
            return false;
        }
        if (unlink(linkPath.c_str()) != 0) {
            error = "cannot replace " + linkPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (symlink(device_.c_str(), linkPath.c_str()) != 0) {
        error = "cannot create the link " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    link_ = linkPath;
    return true;
}

void PtyLink::close() {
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

void PtyLink::receive(std::vector<uint8_t> &out) {
    uint8_t buffer[512];
    for (;;) {
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return;  // nothing waiting (EAGAIN), or no program has the device open
        out.insert(out.end(), buffer, buffer + n);
    }
}

size_t PtyLink::send(const uint8_t *data, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(master_, data + done, count - done);
        if (n <= 0) break;  // the terminal's input queue is full for now
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace boardsim
