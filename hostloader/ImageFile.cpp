#include "ImageFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CImageFile::~CImageFile() { Close(); }

bool CImageFile::Open(const std::string& path)
{
    Close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Not shared: another program that holds the file locked keeps us out, and the reverse.
    struct stat st{};
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool CImageFile::GetLength(uint32_t* length) const
{
    struct stat st{};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    if (static_cast<unsigned long long>(st.st_size) > 0xFFFFFFFFull) return false;
    *length = static_cast<uint32_t>(st.st_size);
    return true;
}

size_t CImageFile::Read(uint8_t* buf, size_t count)
{
    size_t done = 0;
    while (fd_ >= 0 && done < count) {
        ssize_t n = ::read(fd_, buf + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return done;
}

void CImageFile::Close()
{
    if (fd_ < 0) return;
    ::close(fd_);  // releases the lock
    fd_ = -1;
}
