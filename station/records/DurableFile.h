// Writing a whole file so that it is either there complete or not at all: a temporary file in
// the same folder, flushed to the disk, then renamed over the name (a link at the name is
// replaced, never followed); platform/NewFile.h, with mode 0644.
#pragma once

#include <string>

// heldLock: as platform::WriteNewFile, the file stays locked by that descriptor.
bool WriteFileDurably(const std::string& path, const std::string& text, std::string* reason,
                      int* heldLock = nullptr);
