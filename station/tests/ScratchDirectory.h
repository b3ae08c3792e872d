// A fresh, empty working directory for one test: the station reads ./Tallyrig.ini and writes
// its reports into the current directory. The previous directory is restored afterwards.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

class ScratchDirectory {
public:
    ScratchDirectory()
    {
        previous_ = std::filesystem::current_path();
        char pattern[] = "/tmp/benchmate-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory()
    {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    static void Write(const std::string& name, const std::string& contents)
    {
        std::ofstream(name, std::ios::binary) << contents;
    }
    static std::string Read(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Permission bits of a file (0 when there is none).
    static unsigned Mode(const std::string& name)
    {
        std::error_code e;
        return static_cast<unsigned>(std::filesystem::status(name, e).permissions()) & 07777;
    }
    // Names of the entries of the directory, sorted; the station's results database and spool,
    // which land here by default beside every report, are left out (records/tests see them).
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("Benchmate.db", 0) != 0 && name != "BenchmateSpool")
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};
