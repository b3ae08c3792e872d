#include "hostloader/engine/ImageDecoders.h"
#include "hostloader/engine/TextRecords.h"

namespace romlift {

namespace {

// Address bytes of each record type S0..S9; 0 for the reserved S4.
constexpr size_t ADDRESS_BYTES[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

}  // namespace

bool DecodeSRecords(const std::vector<uint8_t>& file, std::vector<ImageRegion>* pieces,
                    std::string* error)
{
    TextLines lines(file);
    std::string line, why;
    std::vector<uint8_t> record;
    uint64_t dataRecords = 0;
    while (lines.Next(&line)) {
        if (line.empty()) continue;
        if (line[0] != 'S') return lines.Fail("a record must start with 'S'", error);
        if (line.size() < 4) return lines.Fail("record too short or odd length", error);
        const char type = line[1];
        if (type < '0' || type > '9')
            return lines.Fail(std::string("unknown record type S") + type, error);
        if (type == '4') return lines.Fail("record type S4 is reserved", error);
        if (!HexPairs(line, 2, &record, &why)) return lines.Fail(why, error);
        // The count byte counts the address, the data and the checksum.
        const size_t count = record[0];
        if (record.size() != count + 1)
            return lines.Fail("byte count does not match the record", error);
        const size_t addressBytes = ADDRESS_BYTES[type - '0'];
        if (count < addressBytes + 1) return lines.Fail("record too short for its address", error);
        // The checksum is the ones' complement of the low byte of the sum of the others.
        unsigned sum = 0;
        for (size_t i = 0; i + 1 < record.size(); ++i) sum += record[i];
        if (static_cast<uint8_t>(~sum) != record.back()) return lines.Fail("checksum error", error);
        uint64_t address = 0;
        for (size_t i = 0; i < addressBytes; ++i) address = (address << 8) | record[1 + i];
        const uint8_t* data = record.data() + 1 + addressBytes;
        const size_t dataBytes = count - addressBytes - 1;
        switch (type) {
        case '0': break;  // header: a name or comment, nothing to load
        case '1':
        case '2':
        case '3':
            if (address + dataBytes > ADDRESS_SPACE)
                return lines.Fail("data runs past address FFFFFFFF", error);
            AddPiece(*pieces, static_cast<uint32_t>(address), data, dataBytes);
            ++dataRecords;
            break;
        case '5':
        case '6':
            // A file that lost or gained data records somewhere says so here.
            if (address != dataRecords)
                return lines.Fail("record count " + std::to_string(address) +
                                      " does not match the " + std::to_string(dataRecords) +
                                      " data records before it",
                                  error);
            break;
        default: return true;  // S7, S8, S9: the end, with a start address that loads nothing
        }
    }
    *error = "no termination record (S7, S8 or S9)";
    return false;
}

}  // namespace romlift
