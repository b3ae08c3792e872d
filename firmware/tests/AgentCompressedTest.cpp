// Compressed writes ('Z') on the agent: blocks of up to 4 KiB, LZ4 or stored, land exactly in
// their block; frames that ask for more than the agent takes, whose bytes do not make their
// block, or that arrive damaged or cut off write nothing at all. The first agents' 'Z'
// (loader_agent_small_z: blocks of 512 bytes) refuses the question for larger blocks.
#include <algorithm>
#include <random>

#include "firmware/tests/AgentBoard.h"

using namespace fwtest;

namespace {

constexpr uint32_t S = boardsim::kSramBase;
constexpr uint32_t AT = S + 0x10000;  // where the blocks go
constexpr uint32_t GUARD = 0x2000;    // bytes either side that no frame may change
constexpr uint32_t BIG = loader::MAX_INFLATED_BYTES;

Bytes compressedFrame(uint32_t address, uint32_t inflated, const Bytes& lz4)
{
    Bytes out(loader::MAX_COMPRESSED_FRAME_BYTES);
    out.resize(loader::buildCompressedWrite(out.data(), false, address, inflated, lz4.data(),
                                            static_cast<uint32_t>(lz4.size())));
    return out;
}

Bytes storedFrame(uint32_t address, const Bytes& bytes)
{
    Bytes out(loader::MAX_COMPRESSED_FRAME_BYTES);
    out.resize(loader::buildStoredWrite(out.data(), false, address, bytes.data(),
                                        static_cast<uint32_t>(bytes.size())));
    return out;
}

// A stored frame whose length fields say `inflated` and `count`, its sum and CRC holding.
Bytes storedFrameClaiming(uint32_t address, uint32_t inflated, const Bytes& bytes)
{
    Bytes f(loader::COMPRESSED_FRAME_OVERHEAD + bytes.size());
    f[0] = loader::CMD_COMPRESSED_WRITE;
    f[1] = static_cast<uint8_t>(option(false, 4, 4) | loader::STORED_BLOCK);
    loader::putBigEndian32(&f[2], address);
    f[6] = static_cast<uint8_t>(inflated >> 8), f[7] = static_cast<uint8_t>(inflated);
    f[8] = static_cast<uint8_t>(bytes.size() >> 8), f[9] = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), f.begin() + 10);
    f[10 + bytes.size()] = loader::checksum(&f[1], 9 + bytes.size());
    f.resize(loader::appendCrc(f.data(), 11 + bytes.size()));
    return f;
}

Bytes echo(const Bytes& frame)
{
    Bytes out(2 + loader::WRITE_ECHO_BYTES + loader::CRC_BYTES);
    loader::buildWriteEcho(out.data(), frame[1], loader::getBigEndian32(&frame[2]));
    return out;
}

Bytes refusal(uint32_t address) { return withCrc(record('x', 0x0A, address, 0, 0, 0)); }

Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(n);
    for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// An LZ4 block: eight literals, a copy of them (offset 8) over all but the last five bytes,
// and those five as literals; `copyBytes` over the block's length makes one that does not fit.
Bytes repeatingBlock(const Bytes& eight, uint32_t copyBytes)
{
    Bytes lz4 = {0x8F};
    lz4.insert(lz4.end(), eight.begin(), eight.end());
    lz4.insert(lz4.end(), {0x08, 0x00});
    for (uint32_t rest = copyBytes - 4 - 15;; rest -= 255) {
        lz4.push_back(static_cast<uint8_t>(rest < 255 ? rest : 255));
        if (rest < 255) break;
    }
    lz4.push_back(0x50);
    lz4.insert(lz4.end(), eight.begin(), eight.begin() + 5);
    return lz4;
}

Bytes repeated(const Bytes& eight, uint32_t bytes)
{
    Bytes out;
    for (uint32_t i = 0; out.size() + 5 < bytes; ++i) out.push_back(eight[i % 8]);
    out.insert(out.end(), eight.begin(), eight.begin() + 5);
    return out;
}

class AgentCompressed : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agent.loaded);
        before = randomBytes(BIG + 2 * GUARD, 3);
        std::copy(before.begin(), before.end(), agent.sram(AT - GUARD));
    }
    Bytes memory() { return Bytes(agent.sram(AT - GUARD), agent.sram(AT + BIG + GUARD)); }
    Bytes memoryWith(const Bytes& block)
    {
        Bytes m = before;
        std::copy(block.begin(), block.end(), m.begin() + GUARD);
        return m;
    }
    AgentBoard agent;
    Bytes before;
};

TEST_F(AgentCompressed, BlocksOfFourKiBLandExactlyInTheirBlock)
{
    const Bytes eight = {1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes random = randomBytes(BIG, 9);
    const struct {
        const char* what;
        Bytes frame;
        Bytes block;
    } cases[] = {
        {"stored", storedFrame(AT, random), random},
        {"LZ4", compressedFrame(AT, BIG, repeatingBlock(eight, BIG - 13)), repeated(eight, BIG)},
        {"LZ4, 512 bytes", compressedFrame(AT, 512, repeatingBlock(eight, 512 - 13)),
         repeated(eight, 512)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::copy(before.begin(), before.end(), agent.sram(AT - GUARD));
        EXPECT_EQ(hexText(agent.exchange(c.frame)), hexText(echo(c.frame)));
        EXPECT_TRUE(memory() == memoryWith(c.block));
    }
}

// Each of these is refused, and memory stays exactly as it was.
TEST_F(AgentCompressed, FramesThatWouldWriteOutsideTheirBlockWriteNothing)
{
    const Bytes eight = {9, 8, 7, 6, 5, 4, 3, 2};
    const Bytes random = randomBytes(BIG, 11);
    const Bytes over(BIG + 4, 0x00);
    Bytes damaged = storedFrame(AT, random);
    damaged[2000] ^= 0x10;
    Bytes cut = storedFrame(AT, random);
    cut.resize(cut.size() - 100);
    // The bytes after a length refused at once are each answered A1 until an 'H': that frame
    // holds none.
    const Bytes tooLong = storedFrameClaiming(AT, BIG + 4, over);
    ASSERT_EQ(std::count(tooLong.begin() + 10, tooLong.end(), 'H'), 0);
    const struct {
        const char* what;
        Bytes frame;
        Bytes answer;
    } cases[] = {
        // The copy runs 512 bytes past the block it says it makes.
        {"a copy past the block's end",
         compressedFrame(AT, BIG, repeatingBlock(eight, BIG + 512 - 13)), refusal(AT)},
        {"more than the agent takes", compressedFrame(AT, BIG + 4, repeatingBlock(eight, BIG - 9)),
         refusal(AT)},
        {"a stored block shorter than its block", storedFrameClaiming(AT, BIG, Bytes(2048, 7)),
         refusal(AT)},
        // Its data would not fit the block buffer: refused at its length, its bytes one by one.
        {"stored bytes over the block buffer", tooLong,
         Bytes(loader::COMPRESSED_FRAME_OVERHEAD + over.size() - 9, 0xA1)},
        {"one data byte damaged", damaged, {0xA1}},
        {"cut off by an idle line", cut, {0xA1}},
        {"a block past the memory's end", storedFrame(S + 0x01000000 - 2048, random),
         refusal(S + 0x01000000 - 2048)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hexText(agent.exchange(c.frame)), hexText(c.answer));
        EXPECT_EQ(hexText(agent.exchange({'H'})), "05 48");  // back in step (plain mode)
        EXPECT_TRUE(memory() == before);
    }
}

TEST(AgentCompressedQuestion, TheAgentSaysWhetherItTakesBlocksOfASize)
{
    const struct {
        const char* image;
        uint32_t inflated;
        bool takes;
    } cases[] = {
        {kAgentImage, 0, true},
        {kAgentImage, 512, true},
        {kAgentImage, BIG, true},
        {kAgentImage, BIG + 4, false},
        {kAgentImage, 510, false},
        {FIRMWARE_IMAGE_LOADER_AGENT_SMALL_Z_ELF, 0, true},
        {FIRMWARE_IMAGE_LOADER_AGENT_SMALL_Z_ELF, BIG, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " " + std::to_string(c.inflated));
        AgentBoard agent(c.image);
        ASSERT_TRUE(agent.loaded);
        const Bytes question = compressedFrame(AT, c.inflated, {});
        EXPECT_EQ(hexText(agent.exchange(question)),
                  hexText(c.takes ? echo(question) : refusal(AT)));
    }
}

// The first agents' 'Z' takes LZ4 blocks of 512 bytes and refuses larger ones unwritten.
TEST(AgentCompressedSmall, TakesBlocksOf512BytesOnly)
{
    AgentBoard agent(FIRMWARE_IMAGE_LOADER_AGENT_SMALL_Z_ELF);
    ASSERT_TRUE(agent.loaded);
    const Bytes eight = {4, 4, 3, 3, 2, 2, 1, 1};
    const Bytes small = compressedFrame(AT, 512, repeatingBlock(eight, 512 - 13));
    EXPECT_EQ(hexText(agent.exchange(small)), hexText(echo(small)));
    EXPECT_TRUE(Bytes(agent.sram(AT), agent.sram(AT + 512)) == repeated(eight, 512));
    const Bytes big = compressedFrame(AT + 512, BIG, repeatingBlock(eight, BIG - 13));
    EXPECT_EQ(hexText(agent.exchange(big)), hexText(refusal(AT + 512)));
    EXPECT_TRUE(Bytes(agent.sram(AT + 512), agent.sram(AT + 512 + BIG)) == Bytes(BIG, 0));
}

}  // namespace
