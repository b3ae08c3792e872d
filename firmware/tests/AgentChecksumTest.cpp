// The region checksum frame: CRC-32 of flash or SRAM as the host computes it over its image,
// progress answers on long ranges, ranges outside the memory refused.
#include "firmware/tests/AgentBoard.h"

#include <random>

using namespace fwtest;

namespace {

constexpr uint32_t S = boardsim::kSramBase;

Bytes checksumRequest(bool flash, uint32_t start, uint32_t end)
{
    Bytes out(loader::MAX_CHECKED_FRAME_BYTES);
    out.resize(loader::buildRegionChecksumRequest(out.data(), flash, start, end));
    return out;
}

Bytes checksumAnswer(uint32_t crc)
{
    const Bytes value = items({crc}, 4);
    Bytes body = concat({{0x05, 'C', 0x02}, value});
    unsigned sum = 0;
    for (size_t i = 2; i < body.size(); ++i) sum += body[i];
    body.push_back(static_cast<uint8_t>(sum));
    return withCrc(body);
}

Bytes progressAnswer(uint32_t start, uint32_t end, uint32_t reached)
{
    return withCrc(record('c', 0x0A, start, end, reached, 0));
}

class AgentChecksum : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agent.loaded);
        std::mt19937 rng(5);
        for (uint32_t i = 0; i < 0x100000; ++i) {
            agent.sram(S)[i] = static_cast<uint8_t>(rng());
            agent.flash(0)[i] = static_cast<uint8_t>(rng());
        }
    }
    uint32_t crcOf(const uint8_t* memory, uint32_t bytes) { return loader::crc32(memory, bytes); }
    AgentBoard agent;
};

TEST_F(AgentChecksum, ShortRangesAnswerTheCrcOfTheirBytesAtAnyAlignment)
{
    struct Case {
        bool flash;
        uint32_t start, end;
    } cases[] = {
        {false, S, S + 0x1000}, {false, S + 3, S + 0x1001}, {false, S + 1, S + 2},
        {true, 0, 0x40000},     {true, 0x7FFFD, 0x80002},   {false, S + 0x10, S + 0x10},
    };
    for (const Case& c : cases) {
        const uint8_t* memory = c.flash ? agent.flash(c.start) : agent.sram(c.start);
        EXPECT_EQ(hexText(agent.exchange(checksumRequest(c.flash, c.start, c.end))),
                  hexText(checksumAnswer(crcOf(memory, c.end - c.start))))
            << std::hex << c.start << ".." << c.end;
    }
}

TEST_F(AgentChecksum, LongRangesAnswerProgressAfterEachStepWhileMoreRemain)
{
    const uint32_t start = 0x1000, end = 0x1000 + 2 * 0x40000 + 5;
    const Bytes expected = concat({progressAnswer(start, end, start + 0x40000),
                                   progressAnswer(start, end, start + 0x80000),
                                   checksumAnswer(crcOf(agent.flash(start), end - start))});
    EXPECT_EQ(hexText(agent.exchange(checksumRequest(true, start, end))), hexText(expected));
    // Checked mode changes nothing: extension answers always carry their CRC.
    ASSERT_EQ(hexText(agent.exchange(hex("4B 01 DC 18"))), "05 4B 1B 55");
    EXPECT_EQ(hexText(agent.exchange(checksumRequest(true, start, end))), hexText(expected));
}

TEST_F(AgentChecksum, RangesOutsideTheMemoryAreRefusedAndAnEmptyRangeIsZero)
{
    for (auto [flash, start, end] : {std::tuple{true, 0xFFFF00u, 0x1000100u},
                                     {false, S - 4, S + 4},
                                     {false, 0x20000000u, 0x20001000u}}) {
        EXPECT_EQ(hexText(agent.exchange(checksumRequest(flash, start, end))), "05 46 CA F8")
            << std::hex << start;
    }
    EXPECT_EQ(hexText(agent.exchange(checksumRequest(false, S + 8, S + 4))),
              hexText(checksumAnswer(0)));
}

}  // namespace
