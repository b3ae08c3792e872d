// The image of a many-boards load or verify, read and checked once before any board is
// touched. Its bytes stay in memory as one read-only copy that every board's engine reads
// through a cursor of its own (CImageFile::AttachBytes), so a board costs no image memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostloader/cli/CliOptions.h"
#include "hostloader/engine/ImageFormat.h"
#include "hostloader/engine/ImageRegion.h"

namespace romlift {

struct GangImage {
    ImageFormat format = ImageFormat::Raw;
    // A raw image is one region at --base; HEX, S-record and ELF images give their own.
    std::vector<ImageRegion> regions;
    uint64_t totalBytes = 0;
    // Over the bytes loaded, region after region (for a raw image: the file's CRC-32).
    uint32_t crc32 = 0;
};

// Reads o.file as o.format (or the format its content shows); false with *error for
// an image that cannot be loaded (the exit status 2 of romlift-cli).
bool ReadGangImage(const CliOptions& o, GangImage* image, std::string* error);

}  // namespace romlift
