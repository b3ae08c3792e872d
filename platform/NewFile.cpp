#include "platform/NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace platform {

namespace {

std::string Because(const char* what, int error)
{
    return std::string(what) + " (" + std::strerror(error) + ")";
}

// A fresh name beside path, opened with O_EXCL: it never follows a link planted in its place
// and never reuses a file that is already there.
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string* tempPath)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        *tempPath = path + suffix;
        const int fd =
            ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

mode_t SaneFileMode(mode_t mode) { return mode & 0777 & ~static_cast<mode_t>(S_IWOTH); }

bool WriteNewFile(const std::string& path, const std::string& bytes, std::optional<mode_t> mode,
                  std::string* reason)
{
    std::string ignored;
    if (!reason) reason = &ignored;

    std::string temp;
    const int fd = CreateTemporaryBeside(path, mode ? SaneFileMode(*mode) : 0644, &temp);
    if (fd < 0) {
        *reason = Because("it could not be created", errno);
        return false;
    }
    auto fail = [&](const char* what, int error) {
        *reason = Because(what, error);
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    // The umask may have taken bits the file is to keep; it never adds any.
    if (mode && ::fchmod(fd, SaneFileMode(*mode)) != 0)
        return fail("its mode could not be set", errno);

    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("writing it failed", n < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(n);
    }
    // On the disk before it takes the name, so a crash leaves the old file or the whole new one.
    if (::fsync(fd) != 0) return fail("writing it failed", errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        *reason = Because("closing it failed", error);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        *reason = Because("it could not take its name", error);
        return false;
    }
    return true;
}

}  // namespace platform
