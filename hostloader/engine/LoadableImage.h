// An image file read and judged before anything goes on the line: its format by what it holds
// (or as the user named it), a raw image's length, a decoded image's regions. The window,
// romlift-cli and the many-boards loader all judge images here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostloader/engine/ImageFormat.h"
#include "hostloader/engine/ImageRegion.h"

namespace romlift {

struct LoadableImage {
    ImageFormat format = ImageFormat::Raw;
    uint32_t rawLength = 0;            // a raw image: the file's length
    std::vector<ImageRegion> regions;  // an image with addresses: its regions, rising
    uint64_t TotalBytes() const;
};

// Reads and judges the image at `path`, as `forced` when given, else by its content. A raw
// image is only measured (a load streams it from the file); an image with addresses is read
// whole and decoded, gaps inside a word filled with `pad` (0xFF for flash, 0x00 for SRAM).
// False with *error for an image that cannot be loaded: "File Open Failed: <why>", "<path>:
// line 3: checksum error" (a file that looks like a text image format but does not decode is
// never taken for a raw one), "File Is Empty: Nothing Loaded.", "Image Runs Past Address
// FFFFFFFF: Nothing Loaded." (regions; a raw image's end depends on its base).
bool ReadLoadableImage(const std::string& path, std::optional<ImageFormat> forced, uint8_t pad,
                       LoadableImage* image, std::string* error);

}  // namespace romlift
