#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

const char* KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

bool Refuse(const std::string& path, const std::string& why, std::string* error)
{
    if (error) *error = path + ": " + why;
    return false;
}

std::string TooLarge(uint64_t maxBytes)
{
    return "larger than the " + std::to_string(maxBytes) + " bytes such a file may have";
}

}  // namespace

int OpenRegularFile(const std::string& path, uint64_t maxBytes, std::string* error, Links links)
{
    // Non-blocking, so that opening a named pipe without a writer returns at once.
    const int noFollow = links == Links::NoFollow ? O_NOFOLLOW : 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | noFollow);
    if (fd < 0) {
        Refuse(path,
               noFollow && errno == ELOOP ? "a symbolic link, not followed" : std::strerror(errno),
               error);
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        Refuse(path, std::strerror(errno), error);
    } else if (!S_ISREG(st.st_mode)) {
        Refuse(path, std::string(KindOf(st.st_mode)) + ", not a regular file", error);
    } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        Refuse(path, TooLarge(maxBytes), error);
    } else {
        (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    ::close(fd);
    return -1;
}

bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::string* contents,
                     std::string* error, Links links)
{
    const int fd = OpenRegularFile(path, maxBytes, error, links);
    if (fd < 0) return false;
    contents->clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            return Refuse(path, std::strerror(e), error);
        }
        if (n == 0) break;
        if (contents->size() + static_cast<size_t>(n) > maxBytes) {
            ::close(fd);
            contents->clear();
            return Refuse(path, TooLarge(maxBytes), error);
        }
        contents->append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

}  // namespace platform
