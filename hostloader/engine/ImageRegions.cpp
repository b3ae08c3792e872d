// Regions of a decoded image as the agent writes them: in address order, word aligned, never
// sharing a word.
#include <algorithm>
#include <cstdio>

#include "hostloader/engine/Hex32.h"
#include "hostloader/engine/ImageDecoders.h"

namespace romlift {

bool NormaliseRegions(std::vector<ImageRegion>& pieces, uint8_t pad, std::string* error)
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

bool DecodeImage(const std::vector<uint8_t>& file, ImageFormat format, uint8_t pad,
                 std::vector<ImageRegion>* regions, std::string* error)
{
    regions->clear();
    bool decoded = false;
    switch (format) {
    case ImageFormat::IntelHex: decoded = DecodeIntelHex(file, regions, error); break;
    case ImageFormat::SRecord: decoded = DecodeSRecords(file, regions, error); break;
    case ImageFormat::Elf: decoded = DecodeElf(file, regions, error); break;
    case ImageFormat::Raw: *error = "a raw image has no regions"; break;
    }
    return decoded && NormaliseRegions(*regions, pad, error);
}

}  // namespace romlift
