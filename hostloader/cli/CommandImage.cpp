#include "hostloader/cli/CommandImage.h"

#include <algorithm>
#include <cctype>

namespace romlift {

namespace {

// Names that promise an image with addresses of its own.
bool NamedLikeAnAddressedImage(const std::string& path)
{
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kNames[] = {"hex", "ihx", "ihex", "srec", "s19",
                                         "s28", "s37", "mot",  "elf",  "axf"};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](const char* name) { return ext == name; });
}

}  // namespace

bool ReadCommandImage(const CliOptions& o, LoadableImage* image, std::string* error)
{
    std::optional<ImageFormat> forced;
    ImageFormat named = ImageFormat::Raw;
    if (!o.format.empty() && ParseFormatName(o.format, &named)) forced = named;
    if (!ReadLoadableImage(o.file, forced, o.flash ? 0xFF : 0x00, image, error)) return false;
    if (image->format == ImageFormat::Raw) {
        if (!o.baseGiven) {
            *error = o.command + " of a raw image needs --base HEX";
            // A file named like a HEX, S-record or ELF image that holds none.
            if (!forced && NamedLikeAnAddressedImage(o.file))
                *error += " (" + o.file +
                          " holds no Intel HEX, S-record or ELF image by its content: it is "
                          "raw bytes)";
            return false;
        }
        if (uint64_t(o.base) + image->rawLength > 0xFFFFFFFFull) {
            *error = "Image Runs Past Address FFFFFFFF: Nothing Loaded.";
            return false;
        }
        return true;
    }
    if (o.baseGiven) {
        *error = std::string("--base cannot be used with an ") + FormatName(image->format) +
                 " image: each region loads at the address the file gives it";
        return false;
    }
    return true;
}

}  // namespace romlift
