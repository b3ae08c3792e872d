#include "testsupport/TempFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "testsupport/Files.h"

namespace testsupport {

TempFolder::TempFolder(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    if (keep_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::File(const std::string& name) const { return path_ + "/" + name; }

std::string TempFolder::WriteFile(const std::string& name, const std::string& text) const
{
    return WriteText(File(name), text);
}

std::string TempFolder::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    return WriteBytes(File(name), bytes);
}

std::string TempFolder::ReadFile(const std::string& name) const { return ReadText(File(name)); }

std::vector<std::string> TempFolder::Entries() const
{
    std::vector<std::string> names;
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator(path_, e))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

WorkingFolder::WorkingFolder(const std::string& prefix) : TempFolder(prefix)
{
    std::error_code e;
    previous_ = std::filesystem::current_path(e).string();
    if (chdir(Path().c_str()) != 0) {
        std::perror("chdir");
        std::abort();
    }
}

WorkingFolder::~WorkingFolder()
{
    if (chdir(previous_.c_str()) != 0) std::perror("chdir");
}

}  // namespace testsupport
