// Instructions the agent executes per frame type and per erase step, against the host's
// answer time of about 2 s: 44 million cycles of the 22 MHz core. The counts are printed for
// the firmware README; the check allows 3 cycles per instruction on average, more than the
// Cortex-M1 needs for this mix of loads, stores and branches.
#include "firmware/tests/AgentBoard.h"

#include <cstdio>

using namespace fwtest;

namespace {

constexpr uint32_t S = boardsim::kSramBase;
constexpr uint64_t kCyclesPerAnswer = 44'000'000;
constexpr uint64_t kCyclesPerInstruction = 3;

Bytes checksumFrame(bool flash, uint32_t start, uint32_t end)
{
    Bytes out(loader::MAX_CHECKED_FRAME_BYTES);
    out.resize(loader::buildRegionChecksumRequest(out.data(), flash, start, end));
    return out;
}

TEST(AgentCost, EveryFrameAndEraseStepFitsWellWithinTheAnswerTime)
{
    AgentBoard agent;
    ASSERT_TRUE(agent.loaded);
    fwsim::Machine& m = agent.board.machine();
    m.setCountingInstructions(true);
    const Bytes data128(128, 0x5A);
    struct Case {
        const char* what;
        Bytes sent;
    } cases[] = {
        {"H handshake", {'H'}},
        {"r SRAM 128 x 1 byte", frame('r', option(false, 128, 1), S)},
        {"r flash 32 x 4 bytes", frame('r', option(true, 128, 4), 0)},
        {"w SRAM 128 x 1 byte", frame('w', option(false, 128, 1), S, data128)},
        {"R SRAM 128 x 1 byte", frame('R', option(false, 128, 1), S, data128)},
        {"W SRAM 128 x 1 byte", frame('W', option(false, 128, 1), S, data128)},
        {"W SRAM 32 x 4 bytes (load block)", frame('W', option(false, 128, 4), S, data128)},
        {"W flash 32 x 4 bytes (load block)", frame('W', option(true, 128, 4), 0x1000, data128)},
        {"E flash chip erase", frame('E', option(true, 4, 4), 0)},
        {"e SRAM one 0x40000 step, width 4", eraseFrame(false, S, S + 0x40000)},
        {"e flash one 0x40000 step", eraseFrame(true, 0, 0x40000)},
        {"C flash one 0x40000 step", checksumFrame(true, 0, 0x40000)},
        {"C SRAM one 0x40000 step", checksumFrame(false, S, S + 0x40000)},
    };
    uint64_t worst = 0;
    std::printf("%-40s %12s %8s\n", "frame", "instructions", "margin");
    for (const Case& c : cases) {
        m.resetInstructionCount();
        Bytes answer = agent.exchange(c.sent);
        ASSERT_FALSE(answer.empty()) << c.what;
        EXPECT_EQ(answer[0], 0x05) << c.what;
        uint64_t n = m.instructions();
        worst = std::max(worst, n);
        std::printf("%-40s %12llu %7.0fx\n", c.what, static_cast<unsigned long long>(n),
                    double(kCyclesPerAnswer) / double(n * kCyclesPerInstruction));
        EXPECT_LT(n * kCyclesPerInstruction, kCyclesPerAnswer) << c.what;
    }
    RecordProperty("worst_instructions", std::to_string(worst));
}

}  // namespace
