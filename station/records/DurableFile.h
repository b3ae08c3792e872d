// The records' whole files (spool, signatures, exports): written so that each is there
// complete or not at all, as every file the tree replaces (platform/NewFile.h: a temporary
// file beside it, flushed, renamed over the name, the folder flushed).
#pragma once

#include <optional>
#include <string>

#include "platform/NewFile.h"

inline bool WriteFileDurably(const std::string& path, const std::string& text, std::string* reason)
{
    return platform::WriteNewFile(path, text, std::nullopt, reason);
}
