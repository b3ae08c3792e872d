// Writing a file as a new file: the whole text goes into a temporary file created beside the
// name, flushed to the disk, which then takes the name's place in one rename (and the folder
// is flushed too). Nothing is ever written through what lies at the name: a symbolic link
// there is replaced, and the file it points to is left as it was. A write that fails leaves
// the old file (or nothing) behind.
//
// The temporary file (<name>.tmp + 12 hexadecimal digits) is locked (flock) by its writer from
// the moment it is made: a temporary file that another process can lock was left by a writer
// that died, and RemoveAbandonedTemporaries takes it away.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// The mode a rewritten file keeps: its permission bits without set-id bits and without
// write permission for others. Files are never left world-writable.
mode_t SaneFileMode(mode_t mode);

// A new file written as it comes (romlift-cli's read output), the one way the tree replaces a
// file: WriteNewFile writes a whole one through it.
class NewFile {
public:
    NewFile() = default;
    ~NewFile();  // discards the file unless it was committed
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Starts the file at path: SaneFileMode(*mode) when a mode is given, else `newMode` under
    // the process's umask. False when the temporary file cannot be made.
    bool Create(const std::string& path, std::optional<mode_t> mode = std::nullopt,
                mode_t newMode = 0644);
    // Appends bytes; a failed write is kept and ends Commit with it.
    void Write(const void* bytes, size_t count);
    // Flushes the file, renames it over the path and flushes the folder. False when any of it
    // failed (the temporary file is then removed). heldLock: as WriteNewFile.
    bool Commit(int* heldLock = nullptr);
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

// Writes bytes as the file at path. `mode` is applied as SaneFileMode(*mode); without one the
// new file gets 0644 under the process's umask. False with *reason (if given) when the file
// cannot be written; the temporary file is then removed.
// heldLock (if given): the new file stays locked after it has its name, by the descriptor
// stored there, until the caller closes it (a journal entry whose writer is alive).
bool WriteNewFile(const std::string& path, const std::string& bytes, std::optional<mode_t> mode,
                  std::string* reason, int* heldLock = nullptr);

// Removes the temporary files in folder that their writers left when they died (they are not
// locked); gives how many went. Those of writers at work stay.
size_t RemoveAbandonedTemporaries(const std::string& folder);

}  // namespace platform
