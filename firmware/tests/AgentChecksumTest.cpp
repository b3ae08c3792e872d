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

// Remembered sector checksums: 'S' (and 'C') remember the CRC-32 of each whole flash sector
// they read; a 'C' with OPT_REUSE_SECTOR_SUMS uses them for whole sectors and reads the rest.
class RememberedSums : public AgentChecksum {
protected:
    static constexpr uint32_t SECTOR = loader::SECTOR_BYTES;
    Bytes sectorRequest(uint32_t start, uint32_t end)
    {
        Bytes out(loader::MAX_CHECKED_FRAME_BYTES);
        out.resize(loader::buildSectorChecksumsRequest(out.data(), true, start, end));
        return out;
    }
    Bytes reuseRequest(uint32_t start, uint32_t end)
    {
        Bytes out(loader::MAX_CHECKED_FRAME_BYTES);
        out.resize(loader::buildRegionChecksumRequest(out.data(), true, start, end, true));
        return out;
    }
    // The last answer of a 'C' (its CRC-32 answer), the progress records before it dropped.
    std::string lastAnswer(const Bytes& answers)
    {
        const size_t tail = 10;
        return answers.size() < tail ? hexText(answers)
                                     : hexText(Bytes(answers.end() - tail, answers.end()));
    }
    // 'S' over three whole sectors from 0x10000, so that each of them is remembered.
    void remember()
    {
        const Bytes answer = agent.exchange(sectorRequest(SECTOR, 4 * SECTOR));
        ASSERT_EQ(answer.size(), 6u + 12u) << hexText(answer);
        ASSERT_EQ(answer[1], 'S');
    }
    std::string trueAnswer(uint32_t start, uint32_t end)
    {
        return hexText(checksumAnswer(crcOf(agent.flash(start), end - start)));
    }
};

TEST_F(RememberedSums, ReusedSumsGiveTheCrcOfTheFlashAndAreReallyReused)
{
    // Part of a sector, three whole ones, part of one: the whole ones come from memory.
    const uint32_t start = 0x8003, end = 4 * SECTOR + 0x1235;
    remember();
    EXPECT_EQ(lastAnswer(agent.exchange(reuseRequest(start, end))), trueAnswer(start, end));
    EXPECT_EQ(lastAnswer(agent.exchange(checksumRequest(true, start, end))),
              trueAnswer(start, end));
    // The flash changed behind the agent (no board does that while the agent runs): the 'C'
    // with the option does not read it, the plain one does, and remembers what it read.
    const std::string before = trueAnswer(start, end);
    agent.flash(2 * SECTOR + 100)[0] ^= 0x01;
    EXPECT_EQ(lastAnswer(agent.exchange(reuseRequest(start, end))), before);
    EXPECT_EQ(lastAnswer(agent.exchange(checksumRequest(true, start, end))),
              trueAnswer(start, end));
    EXPECT_EQ(lastAnswer(agent.exchange(reuseRequest(start, end))), trueAnswer(start, end));
    // Outside the remembered sectors, or in SRAM, the option reads everything.
    agent.sram(S + 5)[0] ^= 0x01;
    Bytes sram(loader::MAX_CHECKED_FRAME_BYTES);
    sram.resize(loader::buildRegionChecksumRequest(sram.data(), false, S, S + SECTOR, true));
    EXPECT_EQ(hexText(agent.exchange(sram)), hexText(checksumAnswer(crcOf(agent.sram(S), SECTOR))));
}

// Whatever writes or erases a byte of a remembered sector makes the agent forget it: a 'C'
// with the option then still gives the CRC-32 of what the flash holds.
TEST_F(RememberedSums, EveryWriteAndEraseForgetsTheSectorsItTouches)
{
    Bytes block(128);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    Bytes write(loader::MAX_FRAME_BYTES);
    write.resize(loader::buildWriteBlock(write.data(), true, 2 * SECTOR + 0x200, block.data()));
    // A 'Z' block of literals only: token F0, 512 - 15 as 255 + 242, then the 512 bytes.
    Bytes lz4 = {0xF0, 0xFF, 0xF2};
    for (int i = 0; i < 512; ++i) lz4.push_back(static_cast<uint8_t>(i * 13 + 1));
    Bytes packed(loader::MAX_COMPRESSED_FRAME_BYTES);
    packed.resize(loader::buildCompressedWrite(packed.data(), true, 3 * SECTOR + 0x400, 512,
                                               lz4.data(), static_cast<uint32_t>(lz4.size())));
    const struct {
        const char* what;
        Bytes frame;
        std::string answer;
        bool before;  // the flash programmed there holds zeros first (where writing changes bits)
    } cases[] = {
        {"write block", write, "05 57", true},
        {"erase range", concat({eraseFrame(true, SECTOR + 0x10, SECTOR + 0x20)}), "", false},
        {"compressed write", packed, "", true},
        {"chip erase", frame('E', option(true, 4, 4), 0), "05 45", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) {  // programming only clears bits: start from erased flash there
            for (uint32_t i = 0; i < SECTOR; ++i) agent.flash(2 * SECTOR)[i] = 0xFF;
            for (uint32_t i = 0; i < SECTOR; ++i) agent.flash(3 * SECTOR)[i] = 0xFF;
        }
        remember();
        const Bytes answer = agent.exchange(c.frame);
        EXPECT_FALSE(answer.empty());
        EXPECT_EQ(hexText(answer).substr(0, c.answer.size()), c.answer);
        EXPECT_EQ(lastAnswer(agent.exchange(reuseRequest(0, 5 * SECTOR))),
                  trueAnswer(0, 5 * SECTOR));
    }
}

TEST_F(RememberedSums, AnOptionWithAnUnknownBitIsRefused)
{
    Bytes request = checksumRequest(true, 0, SECTOR);
    request[1] |= 0x80;
    request[10] = static_cast<uint8_t>(request[10] + 0x80);
    request = withCrc(Bytes(request.begin(), request.begin() + 11));
    EXPECT_EQ(hexText(agent.exchange(request)), "05 46 CA F8");
}
