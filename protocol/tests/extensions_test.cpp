// Checked framing, the extension frames and answers, and the two CRCs, byte for byte; what an
// agent without the extensions makes of the fixed extension frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/LoaderExtensions.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes bytesOf(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

TEST(Crc, CheckValuesAndIncrementalUse)
{
    const Bytes nine = bytesOf("123456789");
    EXPECT_EQ(loader::crc16(nine.data(), nine.size()), 0x29B1);
    EXPECT_EQ(loader::crc32(nine.data(), nine.size()), 0xCBF43926u);
    EXPECT_EQ(loader::crc32(nullptr, 0), 0u);
    // Byte by byte, and in two pieces, as the agent sums memory step by step.
    uint32_t c16 = loader::CRC16_INITIAL;
    for (uint8_t b : nine) c16 = loader::crc16Update(c16, b);
    EXPECT_EQ(c16, 0x29B1u);
    uint32_t c32 = loader::crc32Bytes(loader::CRC32_INITIAL, nine.data(), 4);
    c32 = loader::crc32Bytes(c32, nine.data() + 4, 5);
    EXPECT_EQ(loader::crc32Final(c32), 0xCBF43926u);
}

TEST(CheckedFraming, FixedFramesByteForByte)
{
    uint8_t out[loader::MAX_CHECKED_FRAME_BYTES];
    ASSERT_EQ(loader::buildCheckedHandshake(out), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x48, 0x28, 0x3C}));
    ASSERT_EQ(loader::buildCheckedModeRequest(out, true), 4u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x4B, 0x01, 0xDC, 0x18}));
    loader::buildCheckedModeRequest(out, false);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x4B, 0x00, 0xCC, 0x39}));
    ASSERT_EQ(loader::buildLineSpeedRequest(out, loader::BAUD_VALUE_460800), 4u);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x42, 0x02, 0x56, 0xE3}));
    loader::buildLineSpeedRequest(out, loader::BAUD_VALUE_57600);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{0x42, 0x17, 0x14, 0x77}));
}

TEST(CheckedFraming, PlainFramesGetTheirCrcAppended)
{
    // The worked write block, then the CRC of all 135 bytes, command character included.
    uint8_t block[128] = {0x11, 0x22, 0x33, 0x44};
    uint8_t plain[loader::MAX_FRAME_BYTES], checked[loader::MAX_CHECKED_FRAME_BYTES];
    loader::buildWriteBlock(plain, false, 0x10000000, block);
    ASSERT_EQ(loader::buildCheckedWriteBlock(checked, false, 0x10000000, block), 137u);
    EXPECT_EQ(Bytes(checked, checked + 135), Bytes(plain, plain + 135));
    const uint16_t crc = loader::crc16(plain, 135);
    EXPECT_EQ(checked[135], crc >> 8);
    EXPECT_EQ(checked[136], crc & 0xFF);
    EXPECT_TRUE(loader::crcHolds(checked, 137));

    ASSERT_EQ(loader::buildCheckedEraseRange(checked, true, 0, 0x80000), 13u);
    EXPECT_EQ(Bytes(checked, checked + 11), (Bytes{0x65, 0x2A, 0, 0, 0, 0, 0, 0x08, 0, 0, 0x32}));
}

TEST(CheckedFraming, WriteTurnedIntoEraseIsRejected)
{
    // A 4-byte 'W' and an 'e' have the same length, and the command character is outside the
    // 8-bit sum: 'W' (57) damaged into 'e' (65) is a valid plain erase frame, not a checked one.
    const uint8_t data[4] = {0x00, 0x10, 0x00, 0x00};
    uint8_t frame[loader::MAX_CHECKED_FRAME_BYTES];
    const size_t n =
        loader::buildCheckedFrame(frame, 'W', loader::commandOption(true, 4, 4), 0x1000, data, 4);
    ASSERT_EQ(n, 13u);
    loader::DecodedFrame d;
    ASSERT_EQ(loader::decodeFramed(frame, n, true, &d), loader::DECODE_OK);
    EXPECT_EQ(d.command, 'W');
    frame[0] = 'e';
    ASSERT_EQ(loader::decodeFramed(frame, n - 2, false, &d), loader::DECODE_OK);
    EXPECT_EQ(d.command, 'e');
    EXPECT_EQ(loader::decodeFramed(frame, n, true, &d), loader::DECODE_REJECTED);
}

TEST(CheckedFraming, EveryByteOfAFrameIsCovered)
{
    uint8_t block[128];
    for (int i = 0; i < 128; ++i) block[i] = uint8_t(i * 7);
    uint8_t frame[loader::MAX_CHECKED_FRAME_BYTES];
    const size_t n = loader::buildCheckedWriteBlock(frame, false, 0x10000080, block);
    loader::DecodedFrame d;
    for (size_t i = 0; i < n; ++i)
        for (uint8_t flip : {0x01, 0x80, 0xFF}) {
            uint8_t damaged[loader::MAX_CHECKED_FRAME_BYTES];
            std::copy(frame, frame + n, damaged);
            damaged[i] ^= flip;
            EXPECT_NE(loader::decodeFramed(damaged, n, true, &d), loader::DECODE_OK)
                << i << " " << int(flip);
        }
    // Two compensating byte errors keep the 8-bit sum but not the CRC.
    frame[20] += 1;
    frame[21] -= 1;
    EXPECT_EQ(loader::checksum(frame + 1, 133), frame[134]);
    EXPECT_EQ(loader::decodeFramed(frame, n, true, &d), loader::DECODE_REJECTED);
}

TEST(ExtensionFrames, DecodeOnlyWithTheirCrcInEitherMode)
{
    uint8_t frame[loader::MAX_CHECKED_FRAME_BYTES];
    const size_t n = loader::buildRegionChecksumRequest(frame, true, 0x1000, 0x3000);
    ASSERT_EQ(n, 13u);
    EXPECT_EQ(Bytes(frame, frame + 11), (Bytes{0x43, 0x2A, 0, 0, 0x10, 0, 0, 0, 0x30, 0, 0x6A}));
    loader::DecodedFrame d;
    for (bool checked : {false, true}) {
        ASSERT_EQ(loader::decodeFramed(frame, n, checked, &d), loader::DECODE_OK);
        EXPECT_EQ(d.address, 0x1000u);
        EXPECT_EQ(d.items[0], 0x3000u);
        EXPECT_EQ(loader::decodeFramed(frame, n - 1, checked, &d), loader::DECODE_INCOMPLETE);
    }
    frame[12] ^= 1;
    EXPECT_EQ(loader::decodeFramed(frame, n, false, &d), loader::DECODE_REJECTED);
    // Plain framing of the plain frames is untouched: 'H' is one byte.
    const uint8_t h = 'H';
    ASSERT_EQ(loader::decodeFramed(&h, 1, false, &d), loader::DECODE_OK);
    EXPECT_EQ(loader::decodeFramed(&h, 1, true, &d), loader::DECODE_INCOMPLETE);
}

TEST(ExtensionFrames, AnAgentWithoutThemResynchronisesOnTheFollowingHandshake)
{
    // Such an agent answers the first byte with NACK and then reads every byte until a 0x48 as
    // a stray byte: no fixed extension frame may carry 0x48 after its first byte.
    uint8_t frame[loader::MAX_CHECKED_FRAME_BYTES];
    std::vector<Bytes> frames;
    for (bool on : {false, true})
        frames.emplace_back(frame, frame + loader::buildCheckedModeRequest(frame, on));
    for (const loader::LineSpeed& s : loader::lineSpeeds)
        frames.emplace_back(frame, frame + loader::buildLineSpeedRequest(frame, s.value));
    for (const Bytes& f : frames) {
        EXPECT_EQ(loader::findCommand(f[0]), nullptr);
        for (size_t i = 1; i < f.size(); ++i)
            EXPECT_NE(f[i], 'H') << std::hex << int(f[0]) << " byte " << i;
    }
}

TEST(SectorChecksums, PiecesFollowTheSectorsAndTheAnswerCarriesOneItemEach)
{
    // [start, end) cut where 64 KiB sectors begin.
    const struct {
        uint32_t start, end, pieces;
    } cases[] = {{0, 0, 0},
                 {0x100, 0x100, 0},
                 {0x100, 0x80, 0},
                 {0, 1, 1},
                 {0, 0x10000, 1},
                 {0, 0x10001, 2},
                 {0xFFFF, 0x10001, 2},
                 {0xC000, 0x14000, 2},
                 {0x10000, 0x90000, 8},
                 {0xFFF0000, 0x10000000, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(loader::sectorPieces(c.start, c.end), c.pieces)
            << std::hex << c.start << ".." << c.end;

    uint8_t frame[loader::MAX_CHECKED_FRAME_BYTES];
    const size_t n = loader::buildSectorChecksumsRequest(frame, true, 0, 0x20000);
    ASSERT_EQ(n, 13u);
    EXPECT_EQ(Bytes(frame, frame + 11), (Bytes{0x53, 0x2A, 0, 0, 0, 0, 0, 0x02, 0, 0, 0x2C}));
    loader::DecodedFrame d;
    ASSERT_EQ(loader::decodeFramed(frame, n, true, &d), loader::DECODE_OK);
    EXPECT_EQ(d.items[0], 0x20000u);

    // Three checksums: 05 53 option, 12 data bytes, sum, CRC; read with the bytes asked for.
    const uint32_t crcs[3] = {0x11111111, 0xCBF43926, 0};
    uint8_t out[loader::MAX_CHECKED_ANSWER_BYTES];
    const size_t length = loader::buildFramedAnswer(out, false, 'S', 3, 4, 0, crcs);
    EXPECT_EQ(length, 2u + 1 + 12 + 1 + 2);
    EXPECT_EQ(loader::answerLength('S', false, 12), length);
    loader::DecodedAnswer a;
    ASSERT_EQ(loader::decodeAnswer(out, length, false, 12, &a), loader::DECODE_OK);
    ASSERT_EQ(a.itemCount, 3u);
    EXPECT_EQ(a.items[1], 0xCBF43926u);
    // Read as an answer of two checksums, it does not hold.
    EXPECT_NE(loader::decodeAnswer(out, length, false, 8, &a), loader::DECODE_OK);
}

// 'Q' cuts at 4 KiB, laid out like 'S'; 'P' carries the sector and the keep bitmap as the
// range request's two words, and its answer echoes both.
TEST(SectorPatch, PieceChecksumsAndPatchFramesAndTheirAnswers)
{
    EXPECT_EQ(loader::patchPieces(0x10000, 0x20000), 16u);
    EXPECT_EQ(loader::patchPieces(0x10FFF, 0x11001), 2u);
    EXPECT_EQ(loader::patchPieces(5, 5), 0u);

    uint8_t frame[loader::MAX_CHECKED_FRAME_BYTES];
    size_t n = loader::buildPieceChecksumsRequest(frame, true, 0x30000, 0x40000);
    ASSERT_EQ(n, 13u);
    EXPECT_EQ(Bytes(frame, frame + 11), (Bytes{0x51, 0x2A, 0, 3, 0, 0, 0, 4, 0, 0, 0x31}));
    loader::DecodedFrame d;
    ASSERT_EQ(loader::decodeFramed(frame, n, false, &d), loader::DECODE_OK);

    n = loader::buildSectorPatch(frame, 0x30000, 0xFFFE);
    ASSERT_EQ(n, 13u);
    EXPECT_EQ(Bytes(frame, frame + 11), (Bytes{0x50, 0x2A, 0, 3, 0, 0, 0, 0, 0xFF, 0xFE, 0x2A}));
    ASSERT_EQ(loader::decodeFramed(frame, n, false, &d), loader::DECODE_OK);
    EXPECT_EQ(d.address, 0x30000u);
    EXPECT_EQ(d.items[0], 0xFFFEu);
    frame[9] ^= 0x01;  // one bit of the bitmap: the CRC refuses it
    frame[10] += 0x01;
    EXPECT_EQ(loader::decodeFramed(frame, n, false, &d), loader::DECODE_REJECTED);

    const uint32_t echo[2] = {0x30000, 0xFFFE};
    uint8_t out[loader::MAX_CHECKED_ANSWER_BYTES];
    const size_t length = loader::buildFramedAnswer(out, false, 'P', 2, 4, 0, echo);
    EXPECT_EQ(length, 2u + 1 + 8 + 1 + 2);
    EXPECT_EQ(loader::answerLength('P', false, 0), length);
    loader::DecodedAnswer a;
    ASSERT_EQ(loader::decodeAnswer(out, length, false, 0, &a), loader::DECODE_OK);
    ASSERT_EQ(a.itemCount, 2u);
    EXPECT_EQ(a.items[0], 0x30000u);
    EXPECT_EQ(a.items[1], 0xFFFEu);
}

TEST(LineSpeeds, BaudValuesOfTheBoardUart)
{
    const std::pair<uint32_t, int> cases[] = {{57600, 23}, {115200, 11}, {230400, 5}, {460800, 2},
                                              {9600, -1},  {921600, -1}, {0, -1}};
    for (auto [baud, value] : cases) {
        uint8_t v = 0;
        EXPECT_EQ(loader::baudValueOf(baud, &v), value >= 0) << baud;
        if (value < 0) continue;
        EXPECT_EQ(v, value);
        EXPECT_EQ(loader::baudOfValue(v), baud);
        // Each within 0.6 % of the 22 MHz UART's rate.
        const double actual = 22e6 / (16.0 * (v + 1));
        EXPECT_LT(std::abs(actual - baud) / baud, 0.006) << baud;
    }
    EXPECT_EQ(loader::baudOfValue(3), 0u);
}

TEST(Answers, CheckedAndExtensionAnswersDecode)
{
    uint8_t out[loader::MAX_CHECKED_ANSWER_BYTES];
    loader::DecodedAnswer a;
    struct Case {
        const char* what;
        bool checked;
        uint8_t status;
        uint32_t itemCount, width, bits;
        std::vector<uint32_t> items;
        Bytes expected;  // empty: only the length is checked
        size_t length;
    } cases[] = {
        {"W plain", false, 'W', 0, 0, 1, {}, {0x05, 0x57}, 2},
        // The block's option byte and address echoed.
        {"W checked",
         true,
         'W',
         2,
         4,
         1,
         {0x3E, 0x10000},
         {0x05, 0x57, 0x3E, 0, 1, 0, 0, 0xC4, 0xCA},
         9},
        {"H checked", true, 'H', 0, 0, 0x21, {}, {0x05, 0x48, 0x2B, 0x36}, 4},
        {"K", false, 'K', 0, 0, 0, {}, {0x05, 0x4B, 0x1B, 0x55}, 4},
        {"B", false, 'B', 0, 0, 0, {}, {0x05, 0x42, 0x8A, 0x7C}, 4},
        {"F checked", true, 'F', 0, 0, 0, {}, {0x05, 0x46, 0xCA, 0xF8}, 4},
        {"e progress checked", true, 'e', 4, 4, 0x20, {0, 0x80000, 0x40000, 0}, {}, 22},
        {"c progress", false, 'c', 4, 4, 0, {0x1000, 0x90000, 0x41000, 0}, {}, 22},
        {"C result",
         false,
         'C',
         1,
         4,
         0,
         {0xCBF43926},
         {0x05, 0x43, 0x02, 0xCB, 0xF4, 0x39, 0x26},
         10},
    };
    for (const Case& c : cases) {
        const size_t n = loader::buildFramedAnswer(out, c.checked, c.status, c.itemCount, c.width,
                                                   c.bits, c.items.data());
        ASSERT_EQ(n, c.length) << c.what;
        EXPECT_EQ(loader::answerLength(c.status, c.checked, 0), n) << c.what;
        if (!c.expected.empty()) {
            EXPECT_EQ(Bytes(out, out + c.expected.size()), c.expected) << c.what;
        }
        for (size_t cut = 0; cut < n; ++cut)
            ASSERT_EQ(loader::decodeAnswer(out, cut, c.checked, 0, &a), loader::DECODE_INCOMPLETE)
                << c.what;
        ASSERT_EQ(loader::decodeAnswer(out, n, c.checked, 0, &a), loader::DECODE_OK) << c.what;
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.length, n);
        ASSERT_EQ(a.itemCount, c.items.size()) << c.what;
        for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(a.items[i], c.items[i]) << c.what;
        out[n - 1] ^= 0x10;
        EXPECT_EQ(loader::decodeAnswer(out, n, c.checked, 0, &a), loader::DECODE_REJECTED)
            << c.what;
    }
    // The checksum answer's option: one item of width 4.
    const uint32_t value = 0x11223344;
    loader::buildFramedAnswer(out, false, 'C', 1, 4, 0, &value);
    EXPECT_EQ(out[2], 0x02);
    EXPECT_EQ(out[7], uint8_t(0x02 + 0x11 + 0x22 + 0x33 + 0x44));
}

TEST(Answers, ReadDataNackAndGarbage)
{
    uint8_t out[loader::MAX_CHECKED_ANSWER_BYTES];
    const uint32_t items[2] = {0x01020304, 0x05060708};
    const size_t n = loader::buildFramedAnswer(out, true, 'r', 2, 4, 0, items);
    ASSERT_EQ(n, 2u + 1 + 8 + 1 + 2);
    loader::DecodedAnswer a;
    ASSERT_EQ(loader::decodeAnswer(out, n, true, 8, &a), loader::DECODE_OK);
    EXPECT_EQ(a.itemCount, 2u);
    EXPECT_EQ(a.items[1], 0x05060708u);
    const uint8_t nack = 0xA1, junk[2] = {0x00, 0x48}, unknown[2] = {0x05, 0x5A};
    ASSERT_EQ(loader::decodeAnswer(&nack, 1, true, 0, &a), loader::DECODE_OK);
    EXPECT_EQ(a.status, loader::NACK);
    EXPECT_EQ(a.length, 1u);
    EXPECT_EQ(loader::decodeAnswer(junk, 2, true, 0, &a), loader::DECODE_REJECTED);
    EXPECT_EQ(loader::decodeAnswer(unknown, 2, false, 0, &a), loader::DECODE_REJECTED);
}

}  // namespace
