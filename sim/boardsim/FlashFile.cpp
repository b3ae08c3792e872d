#include "sim/boardsim/FlashFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sim/boardsim/FlashDevice.h"

namespace boardsim {

FlashFile::~FlashFile() { close(); }

bool FlashFile::open(const std::string& path, std::string& error)
{
    const off_t size = FlashDevice::kSize;
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        error = "cannot open the flash file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "the flash file " + path + " is not a regular file";
        return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd_, F_SETLK, &lock) != 0) {
        struct flock holder = lock;
        std::string who;
        if (fcntl(fd_, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK)
            who = " (process " + std::to_string(holder.l_pid) + ")";
        error = "the flash file " + path + " is in use by another program" + who;
        return false;
    }
    const bool fresh = st.st_size == 0;
    if (!fresh && st.st_size != size) {
        error = "the flash file " + path + " is not 16 MiB (16777216 bytes)";
        return false;
    }
    if (fresh && ftruncate(fd_, size) != 0) {
        error = "cannot size the flash file " + path + ": " + std::strerror(errno);
        return false;
    }
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        error = "cannot map the flash file " + path + ": " + std::strerror(errno);
        return false;
    }
    data_ = static_cast<uint8_t*>(p);
    if (fresh) std::memset(data_, 0xFF, static_cast<size_t>(size));
    return true;
}

bool FlashFile::close(std::string& error)
{
    bool kept = true;
    if (data_) {
        struct stat st;
        if (fstat(fd_, &st) == 0 && st.st_size < static_cast<off_t>(FlashDevice::kSize)) {
            error = "the flash file " + path_ + " was cut short by another program (" +
                    std::to_string(st.st_size) + " bytes left)";
            kept = false;
        } else if (msync(data_, FlashDevice::kSize, MS_SYNC) != 0) {
            error = "cannot write the flash file " + path_ + ": " + std::strerror(errno);
            kept = false;
        }
        munmap(data_, FlashDevice::kSize);
        data_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return kept;
}

void FlashFile::close()
{
    std::string ignored;
    close(ignored);
}

}  // namespace boardsim
