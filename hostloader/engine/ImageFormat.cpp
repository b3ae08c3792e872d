#include "hostloader/engine/ImageFormat.h"

namespace romlift {

namespace {

bool IsHexDigit(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Printable ASCII and the white space of text lines: what a HEX or S-record file holds.
bool IsText(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (!((c >= 0x20 && c < 0x7F) || c == '\n' || c == '\r' || c == '\t')) return false;
    }
    return true;
}

}  // namespace

bool ParseFormatName(const std::string& name, ImageFormat* format)
{
    if (name == "raw")
        *format = ImageFormat::Raw;
    else if (name == "hex")
        *format = ImageFormat::IntelHex;
    else if (name == "srec")
        *format = ImageFormat::SRecord;
    else if (name == "elf")
        *format = ImageFormat::Elf;
    else
        return false;
    return true;
}

const char* FormatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::IntelHex: return "Intel HEX";
    case ImageFormat::SRecord: return "S-record";
    case ImageFormat::Elf: return "ELF";
    case ImageFormat::Raw: break;
    }
    return "raw";
}

ImageFormat FormatOfContent(const uint8_t* head, size_t count)
{
    if (count >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return ImageFormat::Elf;
    if (!IsText(head, count)) return ImageFormat::Raw;
    // The first line that is not blank.
    size_t i = 0;
    while (i < count && (head[i] == '\n' || head[i] == '\r' || head[i] == ' ' || head[i] == '\t'))
        ++i;
    const size_t left = count - i;
    if (left >= 2 && head[i] == ':' && IsHexDigit(head[i + 1])) return ImageFormat::IntelHex;
    if (left >= 3 && head[i] == 'S' && head[i + 1] >= '0' && head[i + 1] <= '9' &&
        IsHexDigit(head[i + 2]))
        return ImageFormat::SRecord;
    return ImageFormat::Raw;
}

}  // namespace romlift
