// Writing a file as a new file: the whole text goes into a temporary file created beside the
// name, which then takes the name's place in one rename. Nothing is ever written through
// what lies at the name: a symbolic link there is replaced, and the file it points to is left
// as it was. A write that fails leaves the old file (or nothing) behind.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace platform {

// The mode a rewritten file keeps: its permission bits without set-id bits and without
// write permission for others. Files are never left world-writable.
mode_t SaneFileMode(mode_t mode);

// Writes bytes as the file at path. `mode` is applied as SaneFileMode(*mode); without one the
// new file gets 0644 under the process's umask. False with *reason (if given) when the file
// cannot be written; the temporary file is then removed.
bool WriteNewFile(const std::string& path, const std::string& bytes, std::optional<mode_t> mode,
                  std::string* reason);

}  // namespace platform
