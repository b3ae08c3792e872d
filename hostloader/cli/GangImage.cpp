#include "hostloader/cli/GangImage.h"

#include "hostloader/cli/CommandImage.h"
#include "platform/RegularFile.h"
#include "protocol/LineCrc.h"

namespace romlift {

namespace {

// No memory of the board is larger; a bigger raw file is no image for it.
constexpr uint64_t RAW_IMAGE_LIMIT = 1ull << 32;

}  // namespace

bool ReadGangImage(const CliOptions& o, GangImage* image, std::string* error)
{
    LoadableImage judged;
    if (!ReadCommandImage(o, &judged, error)) return false;
    image->format = judged.format;
    image->regions = std::move(judged.regions);
    if (image->format == ImageFormat::Raw) {
        // Every board reads the one copy held here.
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
    }
    image->totalBytes = 0;
    uint32_t crc = loader::CRC32_INITIAL;
    for (const ImageRegion& r : image->regions) {
        image->totalBytes += r.bytes.size();
        crc = loader::crc32Bytes(crc, r.bytes.data(), r.bytes.size());
    }
    image->crc32 = loader::crc32Final(crc);
    return true;
}

}  // namespace romlift
