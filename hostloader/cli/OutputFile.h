// The output file of `read`: written to a temporary file beside it and renamed into place
// only when everything arrived, so a failed or interrupted read leaves an existing file as it
// was. The rename replaces a symbolic link itself; its target is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace romlift {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside path. False with *error ("out/x.bin: No such file or
    // directory", "out: a directory, not a file") when it cannot be written there.
    bool Create(const std::string& path, std::string* error);
    // Appends bytes; a failed write is remembered and reported by Commit.
    void Write(const uint8_t* bytes, size_t count);
    // Flushes the temporary file to disk and renames it over path.
    bool Commit(std::string* error);
    // Removes the temporary file; path stays as it was.
    void Discard();
    const std::string& TempPath() const { return temp_; }

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
    int writeErrno_ = 0;
};

}  // namespace romlift
