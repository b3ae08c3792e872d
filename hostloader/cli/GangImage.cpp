#include "hostloader/cli/GangImage.h"

#include "platform/RegularFile.h"
#include "protocol/LineCrc.h"

namespace romlift {

namespace {

// No memory of the board is larger; a bigger raw file is no image for it.
constexpr uint64_t RAW_IMAGE_LIMIT = 1ull << 32;

}  // namespace

bool ReadGangImage(const CliOptions& o, GangImage* image, std::string* error)
{
    if (!CommandImageFormat(o.format, o.file, o.baseGiven, o.command, &image->format, error))
        return false;
    if (image->format == ImageFormat::Raw) {
        std::string bytes;
        if (!platform::ReadRegularFile(o.file, RAW_IMAGE_LIMIT - 1, &bytes, error)) {
            *error = "File Open Failed: " + *error;
            return false;
        }
        if (bytes.empty()) {
            *error = "File Is Empty: Nothing Loaded.";
            return false;
        }
        ImageRegion region;
        region.address = o.base;
        region.bytes.assign(bytes.begin(), bytes.end());
        image->regions.push_back(std::move(region));
    } else {
        if (o.baseGiven) {
            *error = std::string("--base cannot be used with an ") + FormatName(image->format) +
                     " image: each region loads at the address the file gives it";
            return false;
        }
        if (!ReadImageRegions(o.file, image->format, o.flash ? 0xFF : 0x00, &image->regions, error))
            return false;
        if (image->regions.empty()) {
            *error = "File Is Empty: Nothing Loaded.";
            return false;
        }
    }
    image->totalBytes = 0;
    uint32_t crc = loader::CRC32_INITIAL;
    for (const ImageRegion& r : image->regions) {
        // Loads stop one short of the top, as for one board.
        if (r.End() > 0xFFFFFFFFull) {
            *error = "Image Runs Past Address FFFFFFFF: Nothing Loaded.";
            return false;
        }
        image->totalBytes += r.bytes.size();
        crc = loader::crc32Bytes(crc, r.bytes.data(), r.bytes.size());
    }
    image->crc32 = loader::crc32Final(crc);
    return true;
}

}  // namespace romlift
