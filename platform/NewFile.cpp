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

std::string Folder(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh hidden name beside path (.NAME.tmp-XXXXXXXXXXXX), opened with O_EXCL: it never
// follows a link planted in its place and never reuses a file that is already there.
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string* tempPath)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp-%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        *tempPath = Folder(path) + "/." + BaseName(path) + suffix;
        const int fd =
            ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

mode_t SaneFileMode(mode_t mode) { return mode & 0777 & ~static_cast<mode_t>(S_IWOTH); }

NewFile::~NewFile() { Discard(); }

bool NewFile::Fail(const char* what, int error)
{
    error_ = error;
    reason_ = std::string(what) + " (" + std::strerror(error) + ")";
    Discard();
    return false;
}

bool NewFile::Create(const std::string& path, std::optional<mode_t> mode, mode_t newMode)
{
    Discard();
    path_ = path;
    error_ = 0;
    reason_.clear();
    fd_ = CreateTemporaryBeside(path, mode ? SaneFileMode(*mode) : newMode, &temp_);
    if (fd_ < 0) {
        temp_.clear();
        return Fail("it could not be created", errno);
    }
    // The umask may have taken bits the file is to keep; it never adds any.
    if (mode && ::fchmod(fd_, SaneFileMode(*mode)) != 0)
        return Fail("its mode could not be set", errno);
    return true;
}

void NewFile::Write(const void* bytes, size_t count)
{
    const char* at = static_cast<const char*>(bytes);
    while (fd_ >= 0 && count > 0 && error_ == 0) {
        const ssize_t n = ::write(fd_, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : ENOSPC;
            break;
        }
        at += n;
        count -= static_cast<size_t>(n);
    }
}

bool NewFile::Commit()
{
    if (fd_ < 0) return Fail("it was not created", error_ ? error_ : EBADF);
    if (error_ != 0) return Fail("writing it failed", error_);
    // On the disk before it takes the name, so a crash leaves the old file or the whole new one.
    if (::fsync(fd_) != 0) return Fail("writing it failed", errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Fail("closing it failed", errno);
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        return Fail("it could not take its name", errno);
    temp_.clear();
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(Folder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        (void)::fsync(folder);
        ::close(folder);
    }
    return true;
}

void NewFile::Discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool WriteNewFile(const std::string& path, const std::string& bytes, std::optional<mode_t> mode,
                  std::string* reason)
{
    NewFile file;
    bool ok = file.Create(path, mode);
    if (ok) {
        file.Write(bytes.data(), bytes.size());
        ok = file.Commit();
    }
    if (!ok && reason) *reason = file.Reason();
    return ok;
}

}  // namespace platform
