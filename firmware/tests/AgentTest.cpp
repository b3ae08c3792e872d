// The loader agent images on the board model: frames in, answers and memory out. Every case
// runs on both images: in plain mode the agent with the extensions answers exactly as the one
// without them.
#include "firmware/tests/AgentBoard.h"

#include <cstring>

using namespace fwtest;

namespace {

constexpr uint32_t S = boardsim::kSramBase;

const Bytes ACK_H = {0x05, 'H'};
const Bytes NACK = {0xA1};

class Agent : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { ASSERT_TRUE(agent.loaded); }
    AgentBoard agent{GetParam()};
};

TEST_P(Agent, WorkedExampleEraseFlashAnswersTwoProgressRecordsThenE)
{
    agent.flash(0x00000)[0] = 0x00;
    agent.flash(0x7FFFF)[0] = 0x00;
    agent.flash(0x80000)[0] = 0x00;
    Bytes answer = agent.exchange(hex("65 2A 00 00 00 00 00 08 00 00 32"));
    EXPECT_EQ(hexText(answer), "05 65 2A 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 32 "
                               "05 65 2A 00 00 00 00 00 08 00 00 00 04 00 00 00 00 00 00 36 05 45");
    EXPECT_EQ(*agent.flash(0x00000), 0xFF);
    EXPECT_EQ(*agent.flash(0x7FFFF), 0xFF);
    EXPECT_EQ(*agent.flash(0x80000), 0x00);
    EXPECT_EQ(agent.currentEraseAddress(), 0xFFFFFFFFu);
}

TEST_P(Agent, WorkedExampleWriteBlockStoresTheImageBytesInFileOrder)
{
    Bytes f = concat({hex("57 1E 10 00 00 00 44 33 22 11"), Bytes(124, 0x00), hex("D8")});
    ASSERT_EQ(f.size(), 135u);
    std::memset(agent.sram(S), 0xEE, 132);
    EXPECT_EQ(hexText(agent.exchange(f)), "05 57");
    EXPECT_EQ(hexText(Bytes(agent.sram(S), agent.sram(S) + 6)), "11 22 33 44 00 00");
    EXPECT_EQ(*agent.sram(S + 128), 0xEE);
}

TEST_P(Agent, RejectionsAnswerNackAndOnlyHandshakeEndsResynchronisation)
{
    const Bytes write = frame('W', option(false, 4, 4), S, items({0x01020304}, 4));
    struct Step {
        Bytes sent;
        Bytes expected;
    } steps[] = {
        {hex("48"), ACK_H},                  // normal state
        {hex("5B"), NACK},                   // no such command
        {write, Bytes(write.size(), 0xA1)},  // each byte while resynchronising
        {hex("48"), ACK_H},
        {write, {0x05, 'W'}},  // decoded again at once
    };
    for (const Step& s : steps) EXPECT_EQ(hexText(agent.exchange(s.sent)), hexText(s.expected));
    EXPECT_EQ(agent.modeNormal(), 1u);
}

TEST_P(Agent, ChecksumOffByOneIsRejectedAfterTheWholeFrame)
{
    Bytes bad = frame('W', option(false, 4, 4), S, items({0xCAFEF00D}, 4));
    bad.back() += 1;
    EXPECT_EQ(hexText(agent.exchange(bad)), "A1");
    EXPECT_EQ(agent.modeNormal(), 0u);
    EXPECT_EQ(*agent.sram(S), 0x00);  // nothing written
    Bytes next = frame('w', option(false, 1, 1), S + 1, {0x22});
    EXPECT_EQ(agent.exchange(next), Bytes(next.size(), 0xA1));
}

TEST_P(Agent, HandshakeByteInsideARejectedFrameStartsANewFrame)
{
    // 'X' is no command; its 'address' holds 0x48, after which a whole frame follows.
    Bytes valid = frame('W', option(false, 4, 4), S + 0x40, items({0x11223344}, 4));
    Bytes sent = concat({hex("58 0A 10 00 48"), valid});
    EXPECT_EQ(hexText(agent.exchange(sent)), "A1 A1 A1 A1 05 48 05 57");
    EXPECT_EQ(*agent.sram(S + 0x40), 0x44);
}

TEST_P(Agent, OptionBitsSevenAndSixAreIgnoredAndWidthCodeThreeIsAWord)
{
    // 0xDF: bits 7 and 6 set, SRAM, 128 bytes, width code 3.
    Bytes data(128);
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(hexText(agent.exchange(frame('W', 0xDF, S + 0x100, data))), "05 57");
    EXPECT_EQ(hexText(Bytes(agent.sram(S + 0x100), agent.sram(S + 0x108))),
              "03 02 01 00 07 06 05 04");
}

TEST_P(Agent, OneDataByteAtWidthFourCountsInTheChecksumButFormsNoItem)
{
    *agent.sram(S) = 0x99;
    Bytes f = frame('W', 0x02, S, {0x77});
    EXPECT_EQ(f.size(), 8u);
    EXPECT_EQ(hexText(agent.exchange(f)), "05 57");
    EXPECT_EQ(*agent.sram(S), 0x99);
    Bytes withoutData = f;
    withoutData.back() = static_cast<uint8_t>(withoutData.back() - 0x77);
    EXPECT_EQ(hexText(agent.exchange(withoutData)), "A1");
}

TEST_P(Agent, EraseRangeAnswersOneProgressRecordPerStep)
{
    struct Case {
        bool flash;
        uint32_t start, length;
        unsigned steps;
    } cases[] = {
        {false, S, 0x40000, 1},
        {false, S, 0x40001, 2},
        {false, S + 0x100000, 0x50000, 2},
        {true, 0x200000, 0x40000, 1},
        {true, 0x200000, 0x40001, 2},
        {true, 0x0, 0x01000000, 64},
    };
    for (const Case& c : cases) {
        const uint32_t end = c.start + c.length;
        Bytes expected;
        for (unsigned k = 0; k < c.steps; ++k)
            expected =
                concat({expected, record('e', 0x2A, c.start, end, c.start + k * 0x40000, 0)});
        expected = concat({expected, {0x05, 'E'}});
        EXPECT_EQ(hexText(agent.exchange(eraseFrame(c.flash, c.start, end))), hexText(expected))
            << std::hex << c.start << " + " << c.length;
        EXPECT_EQ(agent.currentEraseAddress(), 0xFFFFFFFFu);
    }
}

TEST_P(Agent, SramEraseZeroesExactlyTheRange)
{
    const uint32_t start = S + 0x100000, end = start + 0x50000;
    std::memset(agent.sram(start - 4), 0x5A, 0x50008);
    agent.exchange(eraseFrame(false, start, end));
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(agent.sram(start - 4)), 0x5A5A5A5Au);
    for (uint32_t a = start; a < end; a += 0x1000) ASSERT_EQ(*agent.sram(a), 0) << std::hex << a;
    EXPECT_EQ(*agent.sram(end - 1), 0);
    EXPECT_EQ(*agent.sram(end), 0x5A);
}

TEST_P(Agent, EraseRangeWhoseEndIsNotAboveItsStartAnswersEAtOnce)
{
    std::memset(agent.sram(S), 0x5A, 16);
    for (uint32_t end : {S + 8, S + 4}) {
        EXPECT_EQ(hexText(agent.exchange(eraseFrame(false, S + 8, end))), "05 45");
        EXPECT_EQ(agent.currentEraseAddress(), 0xFFFFFFFFu);
    }
    EXPECT_EQ(Bytes(agent.sram(S), agent.sram(S + 16)), Bytes(16, 0x5A));
    EXPECT_EQ(hexText(agent.exchange(eraseFrame(true, 0x40000, 0))), "05 45");
    EXPECT_EQ(agent.board.flash().sectorErases(), 0u);
}

TEST_P(Agent, FailingSecondStepAnswersFAndTheNextRangeStartsAfresh)
{
    agent.board.flash().failEraseOfSector(0x50000);
    Bytes expected = concat({record('e', 0x2A, 0, 0x80000, 0, 0), {0x05, 'F'}});
    EXPECT_EQ(hexText(agent.exchange(eraseFrame(true, 0, 0x80000))), hexText(expected));
    EXPECT_EQ(agent.currentEraseAddress(), 0xFFFFFFFFu);
    expected = concat({record('e', 0x2A, 0x100000, 0x140000, 0x100000, 0), {0x05, 'E'}});
    EXPECT_EQ(hexText(agent.exchange(eraseFrame(true, 0x100000, 0x140000))), hexText(expected));
}

TEST_P(Agent, EraseChipErasesFlashAndAnswersFForSram)
{
    *agent.sram(S) = 0x12;
    *agent.flash(0x123456) = 0x00;
    EXPECT_EQ(hexText(agent.exchange(frame('E', option(false, 4, 4), S))), "05 46");
    EXPECT_EQ(*agent.sram(S), 0x12);
    EXPECT_EQ(*agent.flash(0x123456), 0x00);
    EXPECT_EQ(hexText(agent.exchange(frame('E', option(true, 4, 4), 0))), "05 45");
    EXPECT_EQ(*agent.flash(0x123456), 0xFF);
    agent.board.flash().failEraseOfSector(0);
    EXPECT_EQ(hexText(agent.exchange(frame('E', option(true, 4, 4), 0))), "05 46");
}

TEST_P(Agent, ReadVerifyPassesOrAnswersTheFirstDifference)
{
    const uint8_t memory[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::memcpy(agent.sram(S + 0x20), memory, 8);
    EXPECT_EQ(hexText(agent.exchange(
                  frame('R', option(false, 8, 4), S + 0x20, items({0x04030201, 0x08070605}, 4)))),
              "05 52");
    EXPECT_EQ(hexText(agent.exchange(frame('R', option(false, 8, 2), S + 0x20,
                                           items({0x0201, 0x0403, 0x0699, 0x0807}, 2)))),
              hexText(record('v', 0x0A, S + 0x24, 0x0699, 0x0605, 0)));
}

TEST_P(Agent, FlashAccessesAtAWidthOtherThanFourMakeNoFlashAccess)
{
    *agent.flash(0x1000) = 0x00;
    EXPECT_EQ(hexText(agent.exchange(frame('W', option(true, 4, 2), 0x1000, items({1, 2}, 2)))),
              hexText(record('x', 0x0A, 0x1000, 0, 0, 0)));
    EXPECT_EQ(
        hexText(agent.exchange(frame('R', option(true, 4, 1), 0x1000, items({1, 2, 3, 4}, 1)))),
        hexText(record('v', 0x0A, 0x1000, 0, 0, 0)));
    EXPECT_EQ(hexText(agent.exchange(frame('w', option(true, 4, 2), 0x1000, items({1, 2}, 2)))),
              "05 77");
    EXPECT_EQ(agent.board.flash().programs(), 0u);
    // 'r' still carries N bytes, of whatever the transmit data buffer holds.
    Bytes read = agent.exchange(frame('r', option(true, 4, 2), 0x1000));
    ASSERT_EQ(read.size(), 2u + 1 + 4 + 1);
    EXPECT_EQ(read[1], 'r');
    EXPECT_EQ(read[2], 0x05);  // two items of width 2
}

TEST_P(Agent, PlainReadCarriesExactlyTheBytesReadAsItems)
{
    const uint8_t memory[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    std::memcpy(agent.sram(S + 0x10), memory, 8);
    struct Case {
        uint32_t width;
        const char* answer;
    } cases[] = {
        {1, "05 72 0C 01 02 03 04 05 06 07 08 30"},
        {2, "05 72 09 02 01 04 03 06 05 08 07 2D"},
        {4, "05 72 06 04 03 02 01 08 07 06 05 2A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexText(agent.exchange(frame('r', option(false, 8, c.width), S + 0x10))),
                  c.answer)
            << c.width;
}

TEST_P(Agent, MisalignedItemsAreRefusedWithoutTouchingMemory)
{
    std::memset(agent.sram(S), 0x5A, 16);
    struct Case {
        Bytes sent;
        Bytes expected;
    } cases[] = {
        {frame('r', option(false, 8, 4), S + 2), record('v', 0x0A, S + 2, 0, 0, 0)},
        {frame('R', option(false, 4, 2), S + 1, items({1, 2}, 2)),
         record('v', 0x0A, S + 1, 0, 0, 0)},
        {frame('w', option(false, 4, 4), S + 2, items({0}, 4)), record('x', 0x0A, S + 2, 0, 0, 0)},
        {frame('W', option(false, 4, 2), S + 3, items({0, 0}, 2)),
         record('x', 0x0A, S + 3, 0, 0, 0)},
        {frame('W', option(true, 4, 4), 0x102, items({0}, 4)), record('x', 0x0A, 0x102, 0, 0, 0)},
        {eraseFrame(false, S + 2, S + 10), {0x05, 'F'}},
    };
    for (const Case& c : cases) EXPECT_EQ(hexText(agent.exchange(c.sent)), hexText(c.expected));
    EXPECT_EQ(Bytes(agent.sram(S), agent.sram(S + 16)), Bytes(16, 0x5A));
    EXPECT_EQ(agent.board.flash().programs(), 0u);
    EXPECT_EQ(agent.currentEraseAddress(), 0xFFFFFFFFu);
}

TEST_P(Agent, FlashProgrammingOnlyClearsBitsAndVerifyReportsWhatTheFlashHolds)
{
    EXPECT_EQ(hexText(agent.exchange(
                  frame('W', option(true, 8, 4), 0x2000, items({0x12345678, 0xF0F0F0F0}, 4)))),
              "05 57");
    EXPECT_EQ(hexText(Bytes(agent.flash(0x2000), agent.flash(0x2008))), "78 56 34 12 F0 F0 F0 F0");
    EXPECT_EQ(hexText(agent.exchange(frame('r', option(true, 8, 4), 0x2000))),
              hexText(concat({{0x05, 'r', 0x06},
                              items({0x12345678, 0xF0F0F0F0}, 4),
                              {(0x06 + 0x12 + 0x34 + 0x56 + 0x78 + 4 * 0xF0) & 0xFF}})));
    // Without an erase, 0x0F bits cannot be set again.
    EXPECT_EQ(
        hexText(agent.exchange(frame('W', option(true, 4, 4), 0x2004, items({0x0F0F0F0F}, 4)))),
        hexText(record('x', 0x0A, 0x2004, 0x0F0F0F0F, 0x00000000, 0)));
}

INSTANTIATE_TEST_SUITE_P(Images, Agent, ::testing::Values(kAgentImage, kPlainAgentImage),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Extended" : "Plain");
                         });

}  // namespace
