// Temporary folders of a test: made empty under /tmp, removed with everything in them when the
// object goes. WorkingFolder is also the current working directory for its life (the programs
// keep their settings files and reports there).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

class TempFolder {
public:
    // /tmp/<prefix>-XXXXXX
    explicit TempFolder(const std::string& prefix = "boardtools-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // The path of `name` in the folder.
    std::string File(const std::string& name) const;
    // Write the file `name` of the folder and give its path; ReadFile gives "" for none.
    std::string WriteFile(const std::string& name, const std::string& text) const;
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::string WriteFile(const std::string& name, std::initializer_list<uint8_t> bytes) const
    {
        return WriteFile(name, std::vector<uint8_t>(bytes));
    }
    std::string ReadFile(const std::string& name) const;
    // Names of the folder's entries, sorted.
    std::vector<std::string> Entries() const;
    // The folder stays when the object goes (a server that could not be stopped still uses it).
    void Keep() { keep_ = true; }

private:
    std::string path_;
    bool keep_ = false;
};

class WorkingFolder : public TempFolder {
public:
    explicit WorkingFolder(const std::string& prefix = "boardtools-test");
    ~WorkingFolder();  // back to the directory it was started in

private:
    std::string previous_;
};

}  // namespace testsupport
