// The sector patch frames on the real agent: 'Q' answers the CRC-32 of each 4 KiB piece as
// the host computes it over its image; 'P' erases the sector and programs back, from the
// agent's own copy, exactly the pieces its bitmap keeps, leaving the rest erased, the user's
// SRAM and the other sectors untouched, within the host's answer time on a board that keeps
// board time; frames it cannot carry out are refused before anything changes.
#include <random>

#include "firmware/tests/AgentBoard.h"

using namespace fwtest;

namespace {

constexpr uint32_t SECTOR = loader::SECTOR_BYTES;
constexpr uint32_t PIECE = loader::PATCH_PIECE_BYTES;
constexpr int64_t kMs = 1000 * 1000;

Bytes request(size_t (*build)(uint8_t*, bool, uint32_t, uint32_t), bool flash, uint32_t a,
              uint32_t b)
{
    Bytes out(loader::MAX_CHECKED_FRAME_BYTES);
    out.resize(build(out.data(), flash, a, b));
    return out;
}

Bytes patchFrame(uint32_t sector, uint32_t keep)
{
    Bytes out(loader::MAX_CHECKED_FRAME_BYTES);
    out.resize(loader::buildSectorPatch(out.data(), sector, keep));
    return out;
}

// 05 status option items sum CRC.
Bytes itemsAnswer(uint8_t status, const std::vector<uint32_t>& values)
{
    Bytes body = {0x05, status, loader::answerOption(static_cast<uint32_t>(values.size()), 4, 0)};
    for (uint32_t v : values) {
        const Bytes item = items({v}, 4);
        body.insert(body.end(), item.begin(), item.end());
    }
    unsigned sum = 0;
    for (size_t i = 2; i < body.size(); ++i) sum += body[i];
    body.push_back(static_cast<uint8_t>(sum));
    return withCrc(body);
}

const char* const REFUSED = "05 46 CA F8";

class AgentPatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agent.loaded);
        std::mt19937 rng(9);
        for (uint32_t i = 0; i < 4 * SECTOR; ++i) {
            agent.flash(0)[i] = static_cast<uint8_t>(rng());
            agent.sram(boardsim::kSramBase)[i] = static_cast<uint8_t>(rng());
        }
    }
    Bytes flashBytes(uint32_t from, uint32_t to)
    {
        return Bytes(agent.flash(from), agent.flash(to));
    }
    Bytes sramBytes()
    {
        return Bytes(agent.sram(boardsim::kSramBase), agent.sram(boardsim::kSramBase) + 4 * SECTOR);
    }
    AgentBoard agent{kAgentImage, TimedBoard()};
};

TEST_F(AgentPatch, PieceChecksumsAreThoseOfTheFlashBytes)
{
    std::vector<uint32_t> crcs;
    for (uint32_t at = SECTOR; at < 2 * SECTOR; at += PIECE)
        crcs.push_back(loader::crc32(agent.flash(at), PIECE));
    EXPECT_EQ(hexText(agent.exchange(
                  request(loader::buildPieceChecksumsRequest, true, SECTOR, 2 * SECTOR))),
              hexText(itemsAnswer('Q', crcs)));
    // A range in part of its pieces: the first and last pieces cover only the range.
    EXPECT_EQ(hexText(agent.exchange(
                  request(loader::buildPieceChecksumsRequest, true, PIECE - 3, PIECE + 5))),
              hexText(itemsAnswer('Q', {loader::crc32(agent.flash(PIECE - 3), 3),
                                        loader::crc32(agent.flash(PIECE), 5)})));
    for (auto [start, end] : {std::pair{0x100u, 0x100u}, {0u, SECTOR + 1}, {0xFFF000u, 0x1001000u}})
        EXPECT_EQ(
            hexText(agent.exchange(request(loader::buildPieceChecksumsRequest, true, start, end))),
            REFUSED)
            << std::hex << start << ".." << end;
}

TEST_F(AgentPatch, APatchProgramsBackTheKeptPiecesAndLeavesTheOthersErased)
{
    // The piece 3 of sector 2 is all erased bytes: kept, it is only read back.
    std::fill(agent.flash(2 * SECTOR + 3 * PIECE), agent.flash(2 * SECTOR + 4 * PIECE), 0xFF);
    const struct {
        const char* what;
        uint32_t sector, keep;
    } cases[] = {
        {"one piece changed", SECTOR, 0xFFFF & ~(1u << 5)},
        {"the first and the last changed", 2 * SECTOR, 0x7FFE},
        {"an erased piece kept, several changed", 2 * SECTOR, 0x0F0F},
        {"nothing kept", 3 * SECTOR, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes expected = flashBytes(0, 4 * SECTOR);
        for (uint32_t i = 0; i < loader::PATCH_PIECES; ++i)
            if ((c.keep & (1u << i)) == 0)
                std::fill_n(expected.begin() + c.sector + i * PIECE, PIECE, 0xFF);
        const Bytes sram = sramBytes();
        const int64_t before = agent.board.clock().boardNs();
        EXPECT_EQ(hexText(agent.exchange(patchFrame(c.sector, c.keep))),
                  hexText(itemsAnswer('P', {c.sector, c.keep})));
        const int64_t took = agent.board.clock().boardNs() - before;
        EXPECT_TRUE(flashBytes(0, 4 * SECTOR) == expected);
        EXPECT_TRUE(sramBytes() == sram) << "the copy is the agent's own";
        // The erase, then 16 us a programmed word: well within the host's 2 s.
        EXPECT_GE(took, 300 * kMs);
        EXPECT_LT(took, 700 * kMs);
    }
}

TEST_F(AgentPatch, FramesItCannotCarryOutAreRefusedBeforeAnythingChanges)
{
    const Bytes flash = flashBytes(0, 4 * SECTOR);
    // The patch frame naming SRAM: its option byte, sum and CRC made over.
    Bytes sramPatch = patchFrame(boardsim::kSramBase, 0);
    sramPatch[1] = loader::commandOption(false, 4, 4);
    sramPatch[10] = static_cast<uint8_t>(sramPatch[10] - 0x2A + sramPatch[1]);
    loader::appendCrc(sramPatch.data(), 11);
    const struct {
        const char* what;
        Bytes frame;
    } cases[] = {
        {"not a sector's start", patchFrame(SECTOR + PIECE, 0)},
        {"a piece beyond the sector", patchFrame(SECTOR, 0x10000)},
        {"outside the flash", patchFrame(0x1000000, 0xFFFF)},
        {"SRAM", sramPatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hexText(agent.exchange(c.frame)), REFUSED);
    }
    // A damaged frame: NACK, then the agent waits for a handshake.
    Bytes damaged = patchFrame(SECTOR, 0xFFFE);
    damaged[9] ^= 0x01;
    damaged[10] += 0x01;  // the 8-bit sum holds, the CRC does not
    const Bytes answered = agent.exchange(damaged);
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(answered[0], loader::NACK);
    EXPECT_TRUE(flashBytes(0, 4 * SECTOR) == flash);
    EXPECT_EQ(hexText(agent.exchange(hex("48"))), "05 48");
    // An erase that fails is refused too: the host then writes the sector whole.
    agent.board.flash().failEraseOfSector(SECTOR);
    EXPECT_EQ(hexText(agent.exchange(patchFrame(SECTOR, 0xFFFE))), REFUSED);
}

// The agent built without the patch frames refuses them as unknown commands.
TEST(AgentWithoutPatch, RefusesThePatchFramesByNack)
{
    AgentBoard agent(FIRMWARE_IMAGE_LOADER_AGENT_NO_Z_ELF);
    ASSERT_TRUE(agent.loaded);
    std::fill_n(agent.flash(0), SECTOR, 0x5A);
    for (const Bytes& frame :
         {patchFrame(0, 0), request(loader::buildPieceChecksumsRequest, true, 0, SECTOR)}) {
        const Bytes answered = agent.exchange(frame);
        EXPECT_EQ(answered, Bytes(frame.size(), loader::NACK)) << hexText(answered);
        EXPECT_EQ(hexText(agent.exchange(hex("48"))), "05 48");
    }
    EXPECT_EQ(*agent.flash(0x1234), 0x5A);
}

}  // namespace
