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

#include <optional>
#include <string>

namespace platform {

// The mode a rewritten file keeps: its permission bits without set-id bits and without
// write permission for others. Files are never left world-writable.
mode_t SaneFileMode(mode_t mode);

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
