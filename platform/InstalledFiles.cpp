#include "platform/InstalledFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace platform {

namespace {

bool IsFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string ProgramDirectory()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string InstalledFile(const std::string& relative, const std::string& programDirectory)
{
    const size_t slash = programDirectory.rfind('/');
    if (slash == std::string::npos) return "";
    const std::string candidate = programDirectory.substr(0, slash) + "/" + relative;
    return IsFile(candidate) ? candidate : "";
}

std::string LocalOrInstalledFile(const std::string& localPath, const std::string& relative,
                                 const std::string& programDirectory)
{
    if (IsFile(localPath)) return localPath;
    const std::string installed = InstalledFile(relative, programDirectory);
    return installed.empty() ? localPath : installed;
}

}  // namespace platform
