#include "testsupport/CliFixture.h"

#include <algorithm>
#include <cstdio>

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

std::string Record(uint8_t type, uint16_t offset, const uint8_t* data, size_t count)
{
    std::vector<uint8_t> r = {static_cast<uint8_t>(count), static_cast<uint8_t>(offset >> 8),
                              static_cast<uint8_t>(offset), type};
    r.insert(r.end(), data, data + count);
    uint8_t sum = 0;
    for (uint8_t b : r) sum = static_cast<uint8_t>(sum + b);
    r.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char hex[3];
    for (uint8_t b : r) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\n";
}

}  // namespace

namespace testsupport {

std::vector<uint8_t> ElfImage(const std::vector<ElfSegment>& segments)
{
    const size_t header = 52, phent = 32;
    size_t offset = header + phent * segments.size();
    std::vector<uint8_t> out(offset, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(ident, ident + sizeof ident, out.begin());
    Put16(out, 16, 2);   // ET_EXEC
    Put16(out, 18, 40);  // EM_ARM
    Put32(out, 20, 1);
    Put32(out, 24, segments.empty() ? 0 : segments[0].paddr | 1);
    Put32(out, 28, header);  // e_phoff
    Put16(out, 40, header);
    Put16(out, 42, phent);
    Put16(out, 44, static_cast<uint32_t>(segments.size()));
    for (size_t i = 0; i < segments.size(); ++i) {
        const ElfSegment& s = segments[i];
        const size_t ph = header + phent * i;
        Put32(out, ph, s.type);
        Put32(out, ph + 4, static_cast<uint32_t>(offset));
        Put32(out, ph + 8, s.paddr + 0x40000);  // a run address apart from the load address
        Put32(out, ph + 12, s.paddr);
        Put32(out, ph + 16, static_cast<uint32_t>(s.bytes.size()));
        Put32(out, ph + 20, static_cast<uint32_t>(s.bytes.size() + s.extraMemory));
        Put32(out, ph + 24, 5);
        Put32(out, ph + 28, 4);
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
        offset += s.bytes.size();
    }
    return out;
}

std::string IntelHex(const std::vector<HexPiece>& pieces)
{
    std::string text;
    int64_t upper = -1;
    for (const HexPiece& p : pieces) {
        size_t i = 0;
        while (i < p.bytes.size()) {
            const uint32_t address = p.address + static_cast<uint32_t>(i);
            if (int64_t(address >> 16) != upper) {
                upper = address >> 16;
                const uint8_t ext[] = {static_cast<uint8_t>(upper >> 8),
                                       static_cast<uint8_t>(upper)};
                text += Record(0x04, 0, ext, 2);
            }
            // A record stays inside its 64 KiB segment.
            size_t n = std::min<size_t>({16, p.bytes.size() - i, 0x10000 - (address & 0xFFFF)});
            text += Record(0x00, static_cast<uint16_t>(address), p.bytes.data() + i, n);
            i += n;
        }
    }
    return text + Record(0x01, 0, nullptr, 0);
}

namespace {

// One S-record: type, the count, address, data, then the ones' complement checksum.
std::string SRecord(char type, uint32_t address, size_t addressBytes, const uint8_t* data, size_t n)
{
    std::vector<uint8_t> body;
    body.push_back(static_cast<uint8_t>(addressBytes + n + 1));
    for (size_t i = addressBytes; i-- > 0;)
        body.push_back(static_cast<uint8_t>(address >> (8 * i)));
    body.insert(body.end(), data, data + n);
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    body.push_back(static_cast<uint8_t>(~sum));
    std::string text = std::string("S") + type;
    char pair[3];
    for (uint8_t b : body) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text + "\n";
}

}  // namespace

std::string SRecords(const std::vector<HexPiece>& pieces, size_t addressBytes)
{
    const char data = addressBytes == 2 ? '1' : addressBytes == 3 ? '2' : '3';
    const char end = addressBytes == 2 ? '9' : addressBytes == 3 ? '8' : '7';
    static const uint8_t name[] = {'i', 'm', 'a', 'g', 'e'};
    std::string text = SRecord('0', 0, 2, name, sizeof name);
    uint32_t records = 0;
    for (const HexPiece& p : pieces) {
        for (size_t i = 0; i < p.bytes.size(); i += 16) {
            const size_t n = std::min<size_t>(16, p.bytes.size() - i);
            text += SRecord(data, p.address + static_cast<uint32_t>(i), addressBytes,
                            p.bytes.data() + i, n);
            ++records;
        }
    }
    text += SRecord('5', records, 2, nullptr, 0);
    return text + SRecord(end, 0, addressBytes, nullptr, 0);
}

}  // namespace testsupport
