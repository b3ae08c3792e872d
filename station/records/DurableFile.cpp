#include "station/records/DurableFile.h"

#include "platform/NewFile.h"

bool WriteFileDurably(const std::string& path, const std::string& text, std::string* reason,
                      int* heldLock)
{
    return platform::WriteNewFile(path, text, static_cast<mode_t>(0644), reason, heldLock);
}
