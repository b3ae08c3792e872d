#include "station/records/DurableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string Folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool Failed(const char* what, std::string* reason)
{
    *reason = std::string(what) + " (" + std::strerror(errno) + ")";
    return false;
}

}  // namespace

bool WriteFileDurably(const std::string& path, const std::string& text, std::string* reason)
{
    std::string temp = Folder(path) + "/.benchmate-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Failed("the file could not be created", reason);
    ::fchmod(fd, 0644);
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            ok = Failed("writing it failed", reason);
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (ok && ::fsync(fd) != 0) ok = Failed("flushing it failed", reason);
    if (::close(fd) != 0 && ok) ok = Failed("closing it failed", reason);
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = Failed("renaming it failed", reason);
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
