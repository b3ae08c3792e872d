#include "hostloader/engine/LoadableImage.h"

#include <sys/stat.h>
#include <unistd.h>

#include "hostloader/engine/ImageDecoders.h"
#include "platform/RegularFile.h"

namespace romlift {

namespace {

constexpr const char* EMPTY_TEXT = "File Is Empty: Nothing Loaded.";
constexpr const char* PAST_TOP_TEXT = "Image Runs Past Address FFFFFFFF: Nothing Loaded.";

// The file's format by its first bytes, and its length.
bool Probe(const std::string& path, ImageFormat* format, uint64_t* length, std::string* error)
{
    // Named pipes, devices and directories are refused before anything is read.
    std::string why;
    const int fd = platform::OpenRegularFile(path, UINT64_MAX, &why);
    if (fd < 0) {
        *error = "File Open Failed: " + why;
        return false;
    }
    uint8_t head[FORMAT_HEAD_BYTES];
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    struct stat st {};
    const bool measured = fstat(fd, &st) == 0;
    ::close(fd);
    if (!measured) {
        *error = "File Open Failed: " + path + ": cannot tell its length";
        return false;
    }
    *format = FormatOfContent(head, got);
    *length = static_cast<uint64_t>(st.st_size);
    return true;
}

}  // namespace

uint64_t LoadableImage::TotalBytes() const
{
    uint64_t n = format == ImageFormat::Raw ? rawLength : 0;
    for (const ImageRegion& r : regions) n += r.bytes.size();
    return n;
}

bool ReadLoadableImage(const std::string& path, std::optional<ImageFormat> forced, uint8_t pad,
                       LoadableImage* image, std::string* error)
{
    *image = LoadableImage();
    ImageFormat found = ImageFormat::Raw;
    uint64_t length = 0;
    if (!Probe(path, &found, &length, error)) return false;
    image->format = forced.value_or(found);
    if (image->format == ImageFormat::Raw) {
        if (length > 0xFFFFFFFFull) {
            *error = PAST_TOP_TEXT;
            return false;
        }
        if (length == 0) {
            *error = EMPTY_TEXT;
            return false;
        }
        image->rawLength = static_cast<uint32_t>(length);
        return true;
    }
    std::string text;
    if (!platform::ReadRegularFile(path, platform::DECODED_IMAGE_LIMIT, &text, error)) {
        *error = "File Open Failed: " + *error;
        return false;
    }
    const std::vector<uint8_t> file(text.begin(), text.end());
    if (!DecodeImage(file, image->format, pad, &image->regions, error)) {
        *error = path + ": " + *error;
        return false;
    }
    if (image->regions.empty()) {
        *error = EMPTY_TEXT;
        return false;
    }
    for (const ImageRegion& r : image->regions) {
        // Loads stop one short of the top, as for raw images.
        if (r.End() > 0xFFFFFFFFull) {
            *error = PAST_TOP_TEXT;
            return false;
        }
    }
    return true;
}

}  // namespace romlift
