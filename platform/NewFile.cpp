#include "platform/NewFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

const char kTemporaryMark[] = ".tmp";
constexpr size_t kLongestName = 255;  // bytes of one file name
constexpr size_t kTemporaryDigits = 12;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether name is one CreateTemporaryBeside makes: anything + ".tmp" + 12 hexadecimal digits.
bool IsTemporaryName(const std::string& name)
{
    const size_t mark = sizeof kTemporaryMark - 1;
    if (name.size() <= mark + kTemporaryDigits) return false;
    const size_t at = name.size() - kTemporaryDigits - mark;
    return name.compare(at, mark, kTemporaryMark) == 0 &&
           name.find_first_not_of("0123456789abcdef", at + mark) == std::string::npos;
}

// A fresh name beside path, opened with O_EXCL and locked at once: it never follows a link
// planted in its place and never reuses a file that is already there.
int CreateTemporaryBeside(const std::string& path, mode_t mode, std::string* tempPath)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        // The name's own part shortened where needed, so that a name that fits the file
        // system's limit gets a temporary file that fits it too.
        const size_t slash = path.find_last_of('/');
        const size_t base = slash == std::string::npos ? 0 : slash + 1;
        *tempPath =
            path.substr(0, base) + path.substr(base, kLongestName - strlen(suffix)) + suffix;
        const int fd =
            ::open(tempPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) ::flock(fd, LOCK_EX);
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
    reason_ = Because(what, error);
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

bool NewFile::Commit(int* heldLock)
{
    if (fd_ < 0) return Fail("it was not created", error_ ? error_ : EBADF);
    if (error_ != 0) return Fail("writing it failed", error_);
    // On the disk before it takes the name, so a crash leaves the old file or the whole new one.
    if (::fsync(fd_) != 0) return Fail("writing it failed", errno);
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        return Fail("it could not take its name", errno);
    temp_.clear();
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    const int fd = fd_;
    fd_ = -1;
    if (heldLock) {
        *heldLock = fd;
        return true;
    }
    if (::close(fd) != 0) {
        error_ = errno;
        reason_ = Because("closing it failed", error_);
        return false;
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
                  std::string* reason, int* heldLock)
{
    NewFile file;
    bool ok = file.Create(path, mode);
    if (ok) {
        file.Write(bytes.data(), bytes.size());
        ok = file.Commit(heldLock);
    }
    if (!ok && reason) *reason = file.Reason();
    return ok;
}

size_t RemoveAbandonedTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    size_t removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryName(name)) continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // Locked: its writer is at work. Unlocked: the writer died before the rename; the
        // lock is held while the name goes, so no writer can take it meanwhile.
        struct stat opened {
        }, named{};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace platform
