// The terminal's marked input turned back into line bytes. A pseudo-terminal never has a
// parity, framing or break error, so the marks themselves are fed here as the driver writes
// them; posix_serial_test shows the doubled 0xFF on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "platform/MarkedInput.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct MarkCase {
    const char* label;
    std::vector<Bytes> reads;  // the marked stream, as successive reads deliver it
    Bytes expected;            // the line's bytes
    size_t errors;
    bool insideMarkAtEnd;
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.label; }

class MarkedInput : public ::testing::TestWithParam<MarkCase> {};

TEST_P(MarkedInput, Decodes)
{
    const MarkCase& c = GetParam();
    platform::MarkedInputDecoder decoder;
    Bytes line;
    size_t errors = 0;
    for (const Bytes& read : c.reads) {
        Bytes out(read.size() + 8, 0xEE);
        const auto r = decoder.Decode(read.data(), read.size(), out.data());
        ASSERT_LE(r.delivered, read.size());
        // Nothing is written past what is delivered.
        for (size_t i = r.delivered; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << i;
        line.insert(line.end(), out.begin(), out.begin() + static_cast<long>(r.delivered));
        errors += r.errors;
    }
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(decoder.InsideMark(), c.insideMarkAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkedInput,
    ::testing::Values(
        MarkCase{"PlainBytes", {{0x05, 'H', 0x00}}, {0x05, 'H', 0x00}, 0, false},
        MarkCase{"DoubledFF", {{0x01, 0xFF, 0xFF, 0x02}}, {0x01, 0xFF, 0x02}, 0, false},
        MarkCase{"ErasedFlashWords", {Bytes(16, 0xFF)}, Bytes(8, 0xFF), 0, false},
        MarkCase{
            "DoubledFFCutBetweenReads", {{0x01, 0xFF}, {0xFF, 0x02}}, {0x01, 0xFF, 0x02}, 0, false},
        MarkCase{
            "FramingOrParityError", {{0x05, 0xFF, 0x00, 'W', 0x06}}, {0x05, 'W', 0x06}, 1, false},
        MarkCase{"ErrorMarkCutAfterFF", {{0x05, 0xFF}, {0x00, 'W'}}, {0x05, 'W'}, 1, false},
        MarkCase{"ErrorMarkCutAfterFF00", {{0xFF, 0x00}, {0xFF}}, {0xFF}, 1, false},
        MarkCase{"Break", {{0xFF, 0x00, 0x00}}, {0x00}, 1, false},
        MarkCase{"UnknownMarkCountsAsError", {{0xFF, 0x41}}, {0x41}, 1, false},
        MarkCase{"EndsInsideAMark", {{0x01, 0xFF, 0x00}}, {0x01}, 0, true}));

}  // namespace
