#include "hostloader/engine/ImageDecoders.h"
#include "hostloader/engine/TextRecords.h"

namespace romlift {

bool DecodeIntelHex(const std::vector<uint8_t>& file, std::vector<ImageRegion>* pieces,
                    std::string* error)
{
    uint64_t base = 0;  // from extended segment (02) or linear (04) address records
    TextLines lines(file);
    std::string line, why;
    std::vector<uint8_t> record;
    while (lines.Next(&line)) {
        if (line.empty()) continue;
        if (line[0] != ':') return lines.Fail("a record must start with ':'", error);
        if (line.size() % 2 != 1 || line.size() < 11)
            return lines.Fail("record too short or odd length", error);
        if (!HexPairs(line, 1, &record, &why)) return lines.Fail(why, error);
        const size_t count = record[0];
        if (record.size() != count + 5)
            return lines.Fail("byte count does not match the record", error);
        uint8_t sum = 0;
        for (uint8_t b : record) sum = static_cast<uint8_t>(sum + b);
        if (sum != 0) return lines.Fail("checksum error", error);
        const uint32_t offset = (uint32_t(record[1]) << 8) | record[2];
        const uint8_t* data = record.data() + 4;
        switch (record[3]) {
        case 0x00: {
            const uint64_t address = base + offset;
            if (address + count > ADDRESS_SPACE)
                return lines.Fail("data runs past address FFFFFFFF", error);
            AddPiece(*pieces, static_cast<uint32_t>(address), data, count);
            break;
        }
        case 0x01: return true;
        case 0x02:
            if (count != 2) return lines.Fail("segment address record needs 2 bytes", error);
            base = ((uint32_t(data[0]) << 8) | data[1]) * 16ull;
            break;
        case 0x04:
            if (count != 2) return lines.Fail("linear address record needs 2 bytes", error);
            base = ((uint64_t(data[0]) << 8) | data[1]) << 16;
            break;
        case 0x03:
        case 0x05: break;  // start address: nothing to load
        default: return lines.Fail("unknown record type " + std::to_string(record[3]), error);
        }
    }
    *error = "no end-of-file record";
    return false;
}

}  // namespace romlift
