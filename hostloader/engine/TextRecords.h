// What the two text image formats (Intel HEX, S-records) share: their lines, numbered from 1,
// and records of hexadecimal digit pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostloader/engine/ImageRegion.h"

namespace romlift {

// The lines of a text file one by one, line ends (LF or CR LF) and trailing blanks taken off.
class TextLines {
public:
    explicit TextLines(const std::vector<uint8_t>& file) : file_(file) {}
    // The next line into *line; false at the end of the file.
    bool Next(std::string* line);
    size_t Number() const { return number_; }
    // "line 3: <why>" for the line last given; gives false.
    bool Fail(const std::string& why, std::string* error) const;

private:
    const std::vector<uint8_t>& file_;
    size_t pos_ = 0;
    size_t number_ = 0;
};

// The bytes that the hexadecimal digit pairs of digits[from..] stand for; false when one is
// not a hexadecimal digit or their number is odd (*why says which).
bool HexPairs(const std::string& digits, size_t from, std::vector<uint8_t>* bytes,
              std::string* why);

// Appends bytes at `address`, extending the last piece when they follow it directly.
void AddPiece(std::vector<ImageRegion>& pieces, uint32_t address, const uint8_t* bytes,
              size_t count);

}  // namespace romlift
