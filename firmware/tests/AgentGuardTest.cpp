// The agent keeps every frame inside the memory it names (flash 0 to 16 MiB, the SRAM block):
// anything else is refused like a misaligned item, without a memory access, on both images.
#include "firmware/tests/AgentBoard.h"

#include <cstring>

using namespace fwtest;

namespace {

constexpr uint32_t S = boardsim::kSramBase;
constexpr uint32_t SRAM_END = S + 0x01000000u, FLASH_END = 0x01000000u;
constexpr uint32_t STACK_TOP = boardsim::kNvmBase + boardsim::kNvmSize;

Bytes block(uint8_t command, bool flash, uint32_t address, uint32_t bytes)
{
    Bytes data(bytes);
    for (uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(0x30 + i);
    return frame(command, option(flash, bytes, 4), address, data);
}

class AgentGuard : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(agent.loaded);
        std::memset(agent.sram(S), 0x5A, 0x1000);
        std::memset(agent.sram(SRAM_END - 0x1000), 0x5A, 0x1000);
        agent.flash(0)[0] = 0x00;  // sector 0 not erased: a wrapped erase would show
        agent.board.machine().setRecording(true);
    }
    // Bus accesses the agent made to flash and SRAM since the last call.
    size_t memoryAccesses()
    {
        size_t n = agent.board.machine().accessesIn(0, FLASH_END).size() +
                   agent.board.machine().accessesIn(S, 0x01000000).size();
        agent.board.machine().clearAccesses();
        return n;
    }
    AgentBoard agent{GetParam()};
};

TEST_P(AgentGuard, FramesOutsideTheirMemoryAreRefusedWithoutAMemoryAccess)
{
    struct Case {
        const char* what;
        Bytes sent;
        Bytes expected;
    } cases[] = {
        // A 1 KiB flash load at FFFE00: its erase range and its fifth block pass the end.
        {"e for a 1 KiB flash load at FFFE00",
         eraseFrame(true, 0xFFFE00, 0xFFFE00 + 1024),
         {0x05, 'F'}},
        {"fifth block of that load", block('W', true, 0xFFFE00 + 4 * 128, 128),
         record('x', 0x0A, FLASH_END, 0, 0, 0)},
        {"W flash 128 bytes at FFFFF0", block('W', true, 0xFFFFF0, 128),
         record('x', 0x0A, 0xFFFFF0, 0, 0, 0)},
        // A 16-byte load into the last 16 bytes of SRAM, padded to a whole block.
        {"W SRAM block at the last 16 bytes", block('W', false, SRAM_END - 16, 128),
         record('x', 0x0A, SRAM_END - 16, 0, 0, 0)},
        {"W SRAM over the agent's stack", block('W', false, STACK_TOP - 128, 128),
         record('x', 0x0A, STACK_TOP - 128, 0, 0, 0)},
        {"W flash-type over the agent's stack", block('W', true, STACK_TOP - 128, 128),
         record('x', 0x0A, STACK_TOP - 128, 0, 0, 0)},
        {"w SRAM wrapping past 0xFFFFFFFF", block('w', false, 0xFFFFFFF0, 32),
         record('x', 0x0A, 0xFFFFFFF0, 0, 0, 0)},
        {"w SRAM below the block", block('w', false, S - 4, 4), record('x', 0x0A, S - 4, 0, 0, 0)},
        {"r SRAM-type read of the UART", frame('r', option(false, 4, 4), 0xA1000000),
         record('v', 0x0A, 0xA1000000, 0, 0, 0)},
        {"R SRAM across the end", block('R', false, SRAM_END - 4, 8),
         record('v', 0x0A, SRAM_END - 4, 0, 0, 0)},
        {"e flash range past the end", eraseFrame(true, 0xFC0000, FLASH_END + 0x200), {0x05, 'F'}},
        {"e SRAM range past the end",
         eraseFrame(false, SRAM_END - 0x100, SRAM_END + 0x100),
         {0x05, 'F'}},
        {"e SRAM range over the agent",
         eraseFrame(false, boardsim::kNvmBase, STACK_TOP),
         {0x05, 'F'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexText(agent.exchange(c.sent)), hexText(c.expected)) << c.what;
        EXPECT_EQ(memoryAccesses(), 0u) << c.what;
    }
    EXPECT_EQ(agent.board.flash().programs(), 0u);
    EXPECT_EQ(agent.board.flash().sectorErases(), 0u);
    EXPECT_EQ(agent.flash(0)[0], 0x00);
    EXPECT_EQ(Bytes(agent.sram(SRAM_END - 0x1000), agent.sram(SRAM_END - 0x1000) + 0x1000),
              Bytes(0x1000, 0x5A));
    // The agent itself is unharmed: it answers and works at once.
    EXPECT_EQ(hexText(agent.exchange(block('W', false, S, 16))), "05 57");
}

TEST_P(AgentGuard, FramesThatEndExactlyAtTheEndOfTheirMemoryAreCarriedOut)
{
    EXPECT_EQ(hexText(agent.exchange(block('W', true, 0xFFFFF0, 16))), "05 57");
    EXPECT_EQ(agent.flash(0xFFFFF0)[0],
              0x33);  // the image's word 30 31 32 33, reversed on the line
    EXPECT_EQ(hexText(agent.exchange(block('W', false, SRAM_END - 16, 16))), "05 57");
    EXPECT_EQ(*agent.sram(SRAM_END - 1), 0x3C);
    const Bytes steps = concat({record('e', 0x2A, 0xFC0000, FLASH_END, 0xFC0000, 0), {0x05, 'E'}});
    EXPECT_EQ(hexText(agent.exchange(eraseFrame(true, 0xFC0000, FLASH_END))), hexText(steps));
    EXPECT_EQ(agent.flash(0xFFFFF0)[0], 0xFF);
    EXPECT_EQ(agent.flash(0)[0], 0x00);  // nothing wrapped round to sector 0
}

INSTANTIATE_TEST_SUITE_P(Images, AgentGuard, ::testing::Values(kAgentImage, kPlainAgentImage),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Extended" : "Plain");
                         });

}  // namespace
