#include "hostloader/engine/TextRecords.h"

namespace romlift {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool TextLines::Next(std::string* line)
{
    if (pos_ >= file_.size()) return false;
    size_t eol = pos_;
    while (eol < file_.size() && file_[eol] != '\n') ++eol;
    line->assign(file_.begin() + static_cast<long>(pos_), file_.begin() + static_cast<long>(eol));
    pos_ = eol + 1;
    ++number_;
    while (!line->empty() && (line->back() == '\r' || line->back() == ' ' || line->back() == '\t'))
        line->pop_back();
    return true;
}

bool TextLines::Fail(const std::string& why, std::string* error) const
{
    *error = "line " + std::to_string(number_) + ": " + why;
    return false;
}

bool HexPairs(const std::string& digits, size_t from, std::vector<uint8_t>* bytes, std::string* why)
{
    bytes->clear();
    if ((digits.size() - from) % 2 != 0) {
        *why = "record too short or odd length";
        return false;
    }
    for (size_t i = from; i < digits.size(); i += 2) {
        const int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0) {
            *why = "not a hexadecimal digit";
            return false;
        }
        bytes->push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

void AddPiece(std::vector<ImageRegion>& pieces, uint32_t address, const uint8_t* bytes,
              size_t count)
{
    if (pieces.empty() || pieces.back().End() != address) {
        pieces.emplace_back();
        pieces.back().address = address;
    }
    pieces.back().bytes.insert(pieces.back().bytes.end(), bytes, bytes + count);
}

}  // namespace romlift
