// The records' whole files: written so that each is there complete or not at all, as every
// file the tree replaces (platform/NewFile.h: a temporary file beside it, flushed, renamed
// over the name, the folder flushed), and read in one call.
#pragma once

#include <optional>
#include <string>

#include "platform/NewFile.h"

inline bool WriteFileDurably(const std::string& path, const std::string& text, std::string* reason)
{
    return platform::WriteNewFile(path, text, std::nullopt, reason);
}

// The whole file; false with *reason when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text, std::string* reason);
