#include "hostloader/cli/OutputFile.h"

#include <sys/stat.h>

#include <cstring>

namespace romlift {

namespace {

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool OutputFile::Create(const std::string& path, std::string* error)
{
    Discard();
    struct stat st {};
    if (BaseName(path).empty() || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        *error = path + ": a directory, not a file";
        return false;
    }
    path_ = path;
    // The mode a newly created file would get.
    if (!file_.Create(path, std::nullopt, 0666)) {
        *error = path + ": " + std::strerror(file_.Error());
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string* error)
{
    if (file_.Commit()) return true;
    *error = path_ + ": " + std::strerror(file_.Error());
    return false;
}

}  // namespace romlift
