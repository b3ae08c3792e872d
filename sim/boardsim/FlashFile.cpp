#include "FlashFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FlashDevice.h"

namespace boardsim {

FlashFile::~FlashFile() { close(); }

bool FlashFile::open(const std::string &path, std::string &error) {
    const off_t size = FlashDevice::kSize;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        error = "cannot open the flash file " + path + ": " + std::strerror(errno);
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
    void *p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) {
        error = "cannot map the flash file " + path + ": " + std::strerror(errno);
        return false;
    }
    data_ = static_cast<uint8_t *>(p);
    if (fresh) std::memset(data_, 0xFF, static_cast<size_t>(size));
    return true;
}

void FlashFile::close() {
    if (data_) {
        msync(data_, FlashDevice::kSize, MS_SYNC);
        munmap(data_, FlashDevice::kSize);
        data_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace boardsim
