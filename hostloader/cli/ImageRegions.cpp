#include "hostloader/cli/ImageRegions.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "hostloader/cli/Hex32.h"
#include "platform/RegularFile.h"

namespace romlift {

namespace {

constexpr uint64_t ADDRESS_SPACE = 0x100000000ull;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error)
{
    std::string text;
    if (!platform::ReadRegularFile(path, platform::DECODED_IMAGE_LIMIT, &text, error)) return false;
    bytes->assign(text.begin(), text.end());
    return true;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), text.rbegin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

// Appends bytes at `address`, extending the last piece when they follow it directly.
void AddBytes(std::vector<ImageRegion>& pieces, uint32_t address, const uint8_t* bytes,
              size_t count)
{
    if (pieces.empty() || pieces.back().End() != address) {
        pieces.emplace_back();
        pieces.back().address = address;
    }
    pieces.back().bytes.insert(pieces.back().bytes.end(), bytes, bytes + count);
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadIntelHex(const std::vector<uint8_t>& file, std::vector<ImageRegion>* pieces,
                  std::string* error)
{
    uint64_t base = 0;  // from extended segment (02) or linear (04) address records
    size_t lineNumber = 0;
    size_t pos = 0;
    bool ended = false;
    while (pos < file.size() && !ended) {
        size_t eol = pos;
        while (eol < file.size() && file[eol] != '\n') ++eol;
        std::string line(file.begin() + static_cast<long>(pos),
                         file.begin() + static_cast<long>(eol));
        pos = eol + 1;
        ++lineNumber;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (line.empty()) continue;
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        if (line[0] != ':') return fail("a record must start with ':'");
        if (line.size() % 2 != 1 || line.size() < 11) return fail("record too short or odd length");
        std::vector<uint8_t> record;
        for (size_t i = 1; i < line.size(); i += 2) {
            const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
            if (hi < 0 || lo < 0) return fail("not a hexadecimal digit");
            record.push_back(static_cast<uint8_t>(hi * 16 + lo));
        }
        const size_t count = record[0];
        if (record.size() != count + 5) return fail("byte count does not match the record");
        uint8_t sum = 0;
        for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) return fail("checksum error");
        const uint32_t offset = (uint32_t(record[1]) << 8) | record[2];
        const uint8_t* data = record.data() + 4;
        switch (record[3]) {
        case 0x00: {
            const uint64_t address = base + offset;
            if (address + count > ADDRESS_SPACE) return fail("data runs past address FFFFFFFF");
            AddBytes(*pieces, static_cast<uint32_t>(address), data, count);
            break;
        }
        case 0x01: ended = true; break;
        case 0x02:
            if (count != 2) return fail("segment address record needs 2 bytes");
            base = ((uint32_t(data[0]) << 8) | data[1]) * 16ull;
            break;
        case 0x04:
            if (count != 2) return fail("linear address record needs 2 bytes");
            base = ((uint64_t(data[0]) << 8) | data[1]) << 16;
            break;
        case 0x03:
        case 0x05: break;  // start address: nothing to load
        default: return fail("unknown record type " + std::to_string(record[3]));
        }
    }
    if (!ended) {
        *error = "no end-of-file record";
        return false;
    }
    return true;
}

bool ReadElf(const std::vector<uint8_t>& file, std::vector<ImageRegion>* pieces, std::string* error)
{
    if (file.size() < 52 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
        *error = "not an ELF file";
        return false;
    }
    if (file[4] != 1) {
        *error = "only 32-bit ELF images can be loaded";
        return false;
    }
    if (file[5] != 1 && file[5] != 2) {
        *error = "unknown ELF byte order";
        return false;
    }
    const bool little = file[5] == 1;
    auto u16 = [&](size_t at) {
        return little ? uint32_t(file[at]) | (uint32_t(file[at + 1]) << 8)
                      : (uint32_t(file[at]) << 8) | file[at + 1];
    };
    auto u32 = [&](size_t at) {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    const uint64_t phoff = u32(28);
    const uint32_t phentsize = u16(42), phnum = u16(44);
    if (phnum != 0 && (phentsize < 32 || phoff + uint64_t(phentsize) * phnum > file.size())) {
        *error = "program headers lie outside the file";
        return false;
    }
    for (uint32_t i = 0; i < phnum; ++i) {
        const size_t ph = static_cast<size_t>(phoff + uint64_t(phentsize) * i);
        const uint32_t type = u32(ph), offset = u32(ph + 4), paddr = u32(ph + 12),
                       filesz = u32(ph + 16);
        if (type != 1 || filesz == 0) continue;  // PT_LOAD with bytes in the file
        if (uint64_t(offset) + filesz > file.size()) {
            *error = "segment " + std::to_string(i) + " lies outside the file";
            return false;
        }
        if (uint64_t(paddr) + filesz > ADDRESS_SPACE) {
            *error = "segment " + std::to_string(i) + " runs past address FFFFFFFF";
            return false;
        }
        pieces->emplace_back();
        pieces->back().address = paddr;
        pieces->back().bytes.assign(file.begin() + offset, file.begin() + offset + filesz);
    }
    return true;
}

// Sorts, refuses overlaps, joins pieces that share a word and moves each start down to a word
// boundary.
bool Normalise(std::vector<ImageRegion>& pieces, uint8_t pad, std::string* error)
{
    std::stable_sort(pieces.begin(), pieces.end(), [](const ImageRegion& a, const ImageRegion& b) {
        return a.address < b.address;
    });
    std::vector<ImageRegion> out;
    for (ImageRegion& piece : pieces) {
        if (piece.bytes.empty()) continue;
        if (!out.empty()) {
            ImageRegion& last = out.back();
            if (piece.address < last.End()) {
                *error = "data for address " + Hex32(piece.address) + " given twice";
                return false;
            }
            const uint64_t lastWordEnd = (last.End() + 3) & ~uint64_t(3);
            if (piece.address < lastWordEnd) {
                last.bytes.resize(piece.address - last.address, pad);
                last.bytes.insert(last.bytes.end(), piece.bytes.begin(), piece.bytes.end());
                continue;
            }
        }
        const uint32_t lead = piece.address & 3u;
        piece.bytes.insert(piece.bytes.begin(), lead, pad);
        piece.address -= lead;
        out.push_back(std::move(piece));
    }
    pieces = std::move(out);
    return true;
}

}  // namespace

bool ParseFormatName(const std::string& name, ImageFormat* format)
{
    if (name == "raw")
        *format = ImageFormat::Raw;
    else if (name == "hex")
        *format = ImageFormat::IntelHex;
    else if (name == "elf")
        *format = ImageFormat::Elf;
    else
        return false;
    return true;
}

bool CommandImageFormat(const std::string& formatName, const std::string& path, bool baseGiven,
                        const std::string& command, ImageFormat* format, std::string* error)
{
    if (formatName.empty() || !ParseFormatName(formatName, format)) *format = DetectFormat(path);
    if (*format == ImageFormat::Raw && !baseGiven) {
        *error = command + " of a raw image needs --base HEX";
        return false;
    }
    return true;
}

const char* FormatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::IntelHex: return "Intel HEX";
    case ImageFormat::Elf: return "ELF";
    default: return "raw";
    }
}

ImageFormat DetectFormat(const std::string& path)
{
    // A file that is not a regular file is not looked into; opening it as a raw image then
    // says what it is.
    const int fd = platform::OpenRegularFile(path, UINT64_MAX, nullptr);
    if (fd < 0) return ImageFormat::Raw;
    char head[4] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return ImageFormat::Elf;
    if (got >= 1 && head[0] == ':' &&
        (EndsWith(path, ".hex") || EndsWith(path, ".ihx") || EndsWith(path, ".ihex")))
        return ImageFormat::IntelHex;
    return ImageFormat::Raw;
}

bool ReadImageRegions(const std::string& path, ImageFormat format, uint8_t pad,
                      std::vector<ImageRegion>* regions, std::string* error)
{
    regions->clear();
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, error)) return false;
    bool ok = format == ImageFormat::Elf ? ReadElf(file, regions, error)
                                         : ReadIntelHex(file, regions, error);
    if (!ok) {
        *error = path + ": " + *error;
        return false;
    }
    if (!Normalise(*regions, pad, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace romlift
