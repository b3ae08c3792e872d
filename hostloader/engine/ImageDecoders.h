// The decoders of the image formats with addresses of their own. Each turns a whole file into
// pieces (address and bytes, in file order); NormaliseRegions makes the regions a load sends
// of them. Errors name the line or part of the file and the reason ("line 3: checksum
// error"), never the file itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostloader/engine/ImageFormat.h"
#include "hostloader/engine/ImageRegion.h"

namespace romlift {

// Data of a decoded image lies below this address.
constexpr uint64_t ADDRESS_SPACE = 0x100000000ull;

// Record types 00 (data), 01 (end of file), 02 and 04 (extended segment and linear
// addresses); 03 and 05 (start addresses) are read and ignored. The end-of-file record is
// required; what follows it is not read.
bool DecodeIntelHex(const std::vector<uint8_t>& file, std::vector<ImageRegion>* pieces,
                    std::string* error);
// S0 (header, ignored); S1, S2, S3 (data with 16-, 24- and 32-bit addresses); S5, S6 (the
// count of data records so far, which must match); S7, S8, S9 (termination, required; what
// follows it is not read). S4 is reserved and refused. Every record's checksum is checked.
bool DecodeSRecords(const std::vector<uint8_t>& file, std::vector<ImageRegion>* pieces,
                    std::string* error);
// 32-bit ELF of either byte order: the file bytes of every PT_LOAD segment at its load
// (physical) address, so initial data values go where the start-up code copies them from.
bool DecodeElf(const std::vector<uint8_t>& file, std::vector<ImageRegion>* pieces,
               std::string* error);

// Sorts the pieces, refuses data given twice for one address, joins pieces that share a word
// and moves each start down to a word boundary; bytes in front of an unaligned start and gaps
// inside a word are filled with `pad`.
bool NormaliseRegions(std::vector<ImageRegion>& pieces, uint8_t pad, std::string* error);

// `file` decoded as `format` (not Raw) into regions in rising address order; an image
// without data gives true and no regions.
bool DecodeImage(const std::vector<uint8_t>& file, ImageFormat format, uint8_t pad,
                 std::vector<ImageRegion>* regions, std::string* error);

}  // namespace romlift
