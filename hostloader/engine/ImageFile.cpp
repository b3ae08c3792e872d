#include "hostloader/engine/ImageFile.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/FileLocks.h"
#include "platform/RegularFile.h"

CImageFile::~CImageFile() { Close(); }

bool CImageFile::Open(const std::string& path)
{
    Close();
    openError_.clear();
    // Its length is judged by GetLength: any size opens here.
    const int fd = platform::OpenRegularFile(path, UINT64_MAX, &openError_);
    if (fd < 0) return false;
    // Reading shares the file with every other reader (two boards loaded from one image, a
    // verify beside a load); only a program that holds it locked for writing keeps us out.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        const long holder = platform::FlockHolder(fd);
        openError_ = path + ": locked by another program" +
                     (holder > 0 ? " (process " + std::to_string(holder) + ")" : "");
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

bool CImageFile::GetLength(uint32_t* length) const
{
    if (bytes_) {
        if (bytesLength_ > 0xFFFFFFFFull) return false;
        *length = static_cast<uint32_t>(bytesLength_);
        return true;
    }
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
    if (static_cast<unsigned long long>(st.st_size) > 0xFFFFFFFFull) return false;
    *length = static_cast<uint32_t>(st.st_size);
    return true;
}

size_t CImageFile::Read(uint8_t* buf, size_t count)
{
    if (bytes_) {
        const size_t n = std::min(count, bytesLength_ - bytesPos_);
        std::memcpy(buf, bytes_ + bytesPos_, n);
        bytesPos_ += n;
        return n;
    }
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

void CImageFile::AttachBytes(const uint8_t* bytes, size_t length)
{
    Close();
    static const uint8_t none = 0;
    bytes_ = bytes ? bytes : &none;
    bytesLength_ = bytes ? length : 0;
    bytesPos_ = 0;
}

void CImageFile::Close()
{
    bytes_ = nullptr;
    bytesLength_ = bytesPos_ = 0;
    if (fd_ < 0) return;
    ::close(fd_);  // releases the lock
    fd_ = -1;
}

uint64_t CImageFile::Position() const
{
    if (bytes_) return bytesPos_;
    const off_t at = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    return at < 0 ? 0 : static_cast<uint64_t>(at);
}

bool CImageFile::SeekTo(uint64_t position)
{
    if (bytes_) {
        if (position > bytesLength_) return false;
        bytesPos_ = static_cast<size_t>(position);
        return true;
    }
    return fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(position), SEEK_SET) >= 0;
}
