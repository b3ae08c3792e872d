// Loader frames and answers byte for byte: the descriptor tables, option-byte coding both
// ways, both checksum rules, the worked examples, and decoding with its rejections.
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <vector>

#include "protocol/LoaderProtocol.h"

using Bytes = std::vector<uint8_t>;

namespace {

TEST(Tables, CommandAndResponseRowsInOrder)
{
    const Bytes commands[] = {{'r', 1, 1, 0, 1},    {'w', 1, 1, 0xFF, 1}, {'R', 1, 1, 0xFF, 1},
                              {'W', 1, 1, 0xFF, 1}, {'e', 1, 1, 4, 1},    {'E', 1, 1, 0, 1},
                              {'H', 0, 0, 0, 0}};
    static_assert(sizeof(commandEntry) == 5, "five bytes per command row");
    static_assert(sizeof(responseEntry) == 4, "four bytes per answer row");
    for (unsigned i = 0; i < COMMAND_COUNT; ++i)
        EXPECT_EQ(0, std::memcmp(&commandArray[i], commands[i].data(), 5)) << i;
    const Bytes answers[] = {
        {'r', 1, 0xFF, 1}, {'w', 0, 0, 0},    {'R', 0, 0, 0}, {'W', 0, 0, 0}, {'v', 1, 0x10, 1},
        {'x', 1, 0x10, 1}, {'e', 1, 0x10, 1}, {'E', 0, 0, 0}, {'F', 0, 0, 0}, {'H', 0, 0, 0}};
    for (unsigned i = 0; i < RESPONSE_COUNT; ++i)
        EXPECT_EQ(0, std::memcmp(&responseArray[i], answers[i].data(), 4)) << i;
    EXPECT_EQ(loader::findCommand('Z'), nullptr);
    EXPECT_EQ(loader::findResponse('e'), &responseArray[6]);
}

TEST(OptionByte, CommandCodingCountsBytes)
{
    for (uint8_t code = 0; code < 8; ++code)
        EXPECT_EQ(loader::optionDataLength(uint8_t(code << 2)), 1u << code);
    // Bits 7-6 are ignored, width code 3 means 4-byte items like code 2.
    EXPECT_EQ(loader::optionDataLength(0xDE), 128u);
    EXPECT_EQ(loader::optionDataWidth(0xC3), 4u);
    EXPECT_EQ(loader::optionDataWidth(0x01), 2u);
    EXPECT_EQ(loader::optionDataWidth(0x00), 1u);
    EXPECT_TRUE(loader::optionIsFlash(0x3E));
    EXPECT_FALSE(loader::optionIsFlash(0xDE));
    EXPECT_EQ(loader::commandOption(true, 4, 4), 0x2A);
    EXPECT_EQ(loader::commandOption(false, 128, 4), 0x1E);
}

TEST(OptionByte, AnswerCodingCountsItems)
{
    const std::pair<uint32_t, uint8_t> counts[] = {{1, 0},  {2, 1},  {4, 2}, {8, 3},   {16, 4},
                                                   {32, 5}, {64, 6}, {3, 7}, {128, 7}, {0, 7}};
    for (auto [count, code] : counts) EXPECT_EQ(loader::lengthCodeOfCount(count), code) << count;
    EXPECT_EQ(loader::answerOption(4, 4, 0x20), 0x2A);  // erase progress record
    EXPECT_EQ(loader::answerOption(4, 4, 0), 0x0A);     // verify-failure record
    EXPECT_EQ(loader::answerOption(2, 1, 0xFF), 0x24);  // only bit 5 of the outcome counts
}

TEST(Frames, EraseRangeWorkedExample)
{
    uint8_t out[loader::MAX_FRAME_BYTES];
    ASSERT_EQ(loader::buildEraseRange(out, true, 0, 0x00080000), 11u);
    EXPECT_EQ(Bytes(out, out + 11), (Bytes{0x65, 0x2A, 0, 0, 0, 0, 0, 0x08, 0, 0, 0x32}));
    loader::buildEraseRange(out, false, 0x10000000, 0x10000010);
    EXPECT_EQ(out[1], 0x0A);
    EXPECT_EQ(out[10], uint8_t(0x0A + 0x10 + 0x10 + 0x10));
}

TEST(Frames, WriteBlockWorkedExample)
{
    uint8_t block[128] = {0x11, 0x22, 0x33, 0x44};
    uint8_t out[loader::MAX_FRAME_BYTES];
    ASSERT_EQ(loader::buildWriteBlock(out, false, 0x10000000, block), 135u);
    Bytes expected = {0x57, 0x1E, 0x10, 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
    expected.resize(134, 0x00);
    expected.push_back(0xD8);
    EXPECT_EQ(Bytes(out, out + 135), expected);
}

TEST(Frames, HandshakeIsOneByte)
{
    uint8_t out[loader::MAX_FRAME_BYTES];
    ASSERT_EQ(loader::buildHandshake(out), 1u);
    EXPECT_EQ(out[0], 'H');
    ASSERT_EQ(loader::buildFrame(out, 'H', 0x55, 0x12345678, nullptr, 0), 1u);
}

TEST(Answers, EraseProgressWorkedExample)
{
    uint8_t out[loader::MAX_ANSWER_BYTES];
    const uint32_t first[4] = {0, 0x00080000, 0, 0};
    ASSERT_EQ(loader::buildAnswer(out, 'e', 4, 4, 0x20, first), 20u);
    EXPECT_EQ(Bytes(out, out + 20),
              (Bytes{0x05, 0x65, 0x2A, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x32}));
    const uint32_t second[4] = {0, 0x00080000, 0x00040000, 0};
    loader::buildAnswer(out, 'e', 4, 4, 0x20, second);
    EXPECT_EQ(out[19], 0x36);
    EXPECT_EQ(loader::recordItem(out + 2, 2), 0x00040000u);
    EXPECT_TRUE(loader::recordChecksumOk(out + 2));
    out[10] ^= 1;
    EXPECT_FALSE(loader::recordChecksumOk(out + 2));

    ASSERT_EQ(loader::buildAnswer(out, 'E', 0, 4, 0x20, nullptr), 2u);
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x05, 0x45}));
}

TEST(Answers, ReadDataCarriesItemsAtTheirWidth)
{
    uint8_t out[loader::MAX_ANSWER_BYTES];
    const uint32_t items[2] = {0x1234, 0xABCD};
    ASSERT_EQ(loader::buildAnswer(out, 'r', 2, 2, 0, items), 8u);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x05, 'r', 0x05, 0x12, 0x34, 0xAB, 0xCD,
                                          uint8_t(0x05 + 0x12 + 0x34 + 0xAB + 0xCD)}));
}

TEST(Decode, WriteFrameIntoItems)
{
    uint8_t block[128];
    for (int i = 0; i < 128; ++i) block[i] = uint8_t(i);
    uint8_t frame[loader::MAX_FRAME_BYTES];
    loader::buildWriteBlock(frame, true, 0x1000, block);
    loader::DecodedFrame d;
    for (size_t cut = 0; cut < 135; ++cut)
        ASSERT_EQ(loader::decodeFrame(frame, cut, &d), loader::DECODE_INCOMPLETE) << cut;
    ASSERT_EQ(loader::decodeFrame(frame, 135, &d), loader::DECODE_OK);
    EXPECT_EQ(d.length, 135u);
    EXPECT_TRUE(d.flash);
    EXPECT_EQ(d.address, 0x1000u);
    EXPECT_EQ(d.itemCount, 32u);
    EXPECT_EQ(d.items[0], 0x03020100u);  // the image's little-endian word
    EXPECT_EQ(d.items[31], 0x7F7E7D7Cu);
}

struct DecodeCase {
    const char* name;
    Bytes frame;
    loader::DecodeResult result;
    uint32_t itemCount;
    uint32_t item0;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCases, Decodes)
{
    const DecodeCase& c = GetParam();
    loader::DecodedFrame d;
    ASSERT_EQ(loader::decodeFrame(c.frame.data(), c.frame.size(), &d), c.result);
    if (c.result != loader::DECODE_OK) return;
    EXPECT_EQ(d.length, c.frame.size());
    EXPECT_EQ(d.itemCount, c.itemCount);
    if (c.itemCount) {
        EXPECT_EQ(d.items[0], c.item0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeCases,
    ::testing::Values(
        DecodeCase{"Handshake", {'H'}, loader::DECODE_OK, 0, 0},
        DecodeCase{"UnknownCommand", {'Z', 1, 2}, loader::DECODE_REJECTED, 0, 0},
        DecodeCase{"EraseRangeEndItem",
                   {0x65, 0x2A, 0, 0, 0, 0, 0, 0x08, 0, 0, 0x32},
                   loader::DECODE_OK,
                   1,
                   0x00080000},
        DecodeCase{"ChecksumOffByOne",
                   {0x65, 0x2A, 0, 0, 0, 0, 0, 0x08, 0, 0, 0x33},
                   loader::DECODE_REJECTED,
                   0,
                   0},
        // Bits 7-6 set: decoded as without them; the checksum still sums the byte as sent.
        DecodeCase{"HighOptionBitsIgnored",
                   {'w', 0xC4, 0, 0, 0, 0, 0xAA, 0xBB, 0x29},
                   loader::DECODE_OK,
                   2,
                   0xAA},
        // One data byte at width 4: summed, but no item.
        DecodeCase{
            "ByteShorterThanItem", {'w', 0x02, 0, 0, 0, 4, 0x77, 0x7D}, loader::DECODE_OK, 0, 0},
        DecodeCase{"WidthCode3IsFour",
                   {'R', 0x0B, 0, 0, 0, 0, 1, 2, 3, 4, 0x15},
                   loader::DECODE_OK,
                   1,
                   0x01020304},
        DecodeCase{"ReadCarriesNoData", {'r', 0x0E, 0x10, 0, 0, 0, 0x1E}, loader::DECODE_OK, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
