// The output file of `read`: a platform::NewFile (a temporary file beside it, renamed into
// place only when everything arrived, file and folder flushed), so a failed or interrupted
// read leaves an existing file as it was. The rename replaces a symbolic link itself; its
// target is never written. Errors read as romlift-cli says them: "PATH: reason".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/NewFile.h"

namespace romlift {

class OutputFile {
public:
    // Creates the temporary file beside path. False with *error ("out/x.bin: No such file or
    // directory", "out: a directory, not a file") when it cannot be written there.
    bool Create(const std::string& path, std::string* error);
    // Appends bytes; a failed write is remembered and reported by Commit.
    void Write(const uint8_t* bytes, size_t count) { file_.Write(bytes, count); }
    // Flushes the temporary file to disk and renames it over path.
    bool Commit(std::string* error);
    // Removes the temporary file; path stays as it was.
    void Discard() { file_.Discard(); }
    const std::string& TempPath() const { return file_.TempPath(); }

private:
    std::string path_;
    platform::NewFile file_;
};

}  // namespace romlift
