#include "sim/boardsim/AnalogWatch.h"

#include <vector>

namespace boardsim {

namespace {
constexpr uint8_t kChannelNone = 32;
constexpr size_t kEntrySize = 6;
}  // namespace

std::string formatAnalogResults(const uint8_t* bytes, size_t size)
{
    std::string line;
    for (size_t at = 0; at + kEntrySize <= size && bytes[at] != kChannelNone; at += kEntrySize) {
        unsigned result = bytes[at + 4] | (bytes[at + 5] << 8);  // the board is little-endian
        if (!line.empty()) line += ' ';
        line += std::to_string(result);
    }
    return line;
}

void AnalogWatch::attach(AnalogBlock& analog)
{
    analog.setAdcSetupObserver([this] { onPassStart(); });
}

void AnalogWatch::onPassStart()
{
    if (starts_++ == 0) return;  // nothing measured yet
    ++passes_;
    printResults();
}

void AnalogWatch::printResults()
{
    std::vector<uint8_t> bytes(kMaxEntries * kEntrySize);
    // Read entry by entry so that a table near the end of memory still prints.
    size_t got = 0;
    while (got < bytes.size() &&
           machine_.readMemory(table_ + got, bytes.data() + got, kEntrySize)) {
        if (bytes[got] == kChannelNone) {
            got += kEntrySize;
            break;
        }
        got += kEntrySize;
    }
    std::string line = formatAnalogResults(bytes.data(), got);
    bool written = std::fprintf(out_, "%s\n", line.c_str()) >= 0 && std::fflush(out_) == 0;
    if (!written && !lost_) {
        lost_ = true;
        if (outputLost_) outputLost_();
    }
}

}  // namespace boardsim
