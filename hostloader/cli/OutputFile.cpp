#include "hostloader/cli/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace romlift {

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

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Create(const std::string& path, std::string* error)
{
    Discard();
    struct stat st {};
    if (BaseName(path).empty() || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        *error = path + ": a directory, not a file";
        return false;
    }
    std::string templ = Folder(path) + "/." + BaseName(path) + ".romlift-XXXXXX";
    const int fd = mkstemp(templ.data());
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // The mode a newly created file would get (mkstemp makes it private).
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
    path_ = path;
    temp_ = templ;
    fd_ = fd;
    writeErrno_ = 0;
    return true;
}

void OutputFile::Write(const uint8_t* bytes, size_t count)
{
    while (fd_ >= 0 && count > 0 && writeErrno_ == 0) {
        const ssize_t n = ::write(fd_, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeErrno_ = n < 0 ? errno : EIO;
            break;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

bool OutputFile::Commit(std::string* error)
{
    if (fd_ < 0) {
        *error = path_ + ": not created";
        return false;
    }
    int e = writeErrno_;
    if (e == 0 && fsync(fd_) != 0) e = errno;
    if (::close(fd_) != 0 && e == 0) e = errno;
    fd_ = -1;
    if (e == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) e = errno;
    if (e != 0) {
        *error = path_ + ": " + std::strerror(e);
        Discard();
        return false;
    }
    temp_.clear();
    return true;
}

void OutputFile::Discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

}  // namespace romlift
