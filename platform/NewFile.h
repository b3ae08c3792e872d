// Writing a file as a new file, the one way the tree replaces a file: the bytes go into a
// temporary file created anew beside the name (never through a link, never into a file that
// is there already), which is flushed to the disk, then takes the name's place in one rename,
// and the folder is flushed so that the rename is on the disk too. After a crash the name
// holds the old file or the whole new one; nothing is ever written through what lies at the
// name: a symbolic link there is replaced, and the file it points to is left as it was. A
// write that fails leaves the old file (or nothing) behind, and no temporary file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The mode a rewritten file keeps: its permission bits without set-id bits and without
// write permission for others. Files are never left world-writable.
mode_t SaneFileMode(mode_t mode);

class NewFile {
public:
    NewFile() = default;
    ~NewFile();  // discards the file unless it was committed
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Starts the file at path. It gets SaneFileMode(*mode) when a mode is given, else
    // `newMode` under the process's umask. False when the temporary file cannot be made.
    bool Create(const std::string& path, std::optional<mode_t> mode = std::nullopt,
                mode_t newMode = 0644);
    // Appends bytes; a failed write is kept and ends Commit with it.
    void Write(const void* bytes, size_t count);
    // Flushes the file, renames it over the path and flushes the folder. False when any of it
    // failed (the temporary file is then removed).
    bool Commit();
    // Removes the temporary file; the path stays as it was.
    void Discard();

    // Why the last step failed: the system's error number, and the step with it ("writing it
    // failed (No space left on device)").
    int Error() const { return error_; }
    const std::string& Reason() const { return reason_; }
    const std::string& TempPath() const { return temp_; }

private:
    bool Fail(const char* what, int error);

    std::string path_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
    std::string reason_;
};

// The whole of bytes as the file at path (NewFile). False with *reason (if given).
bool WriteNewFile(const std::string& path, const std::string& bytes, std::optional<mode_t> mode,
                  std::string* reason);

}  // namespace platform
