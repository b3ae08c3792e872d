// Block counting is what board time is charged from: a run stopped at an instruction limit
// must leave blockInstructions() at exactly the instructions the core executed, however often
// it is stopped and resumed, or board time drifts ahead with every stop.
#include <gtest/gtest.h>

#include "sim/harness/Machine.h"

namespace {

// loop: adds r0, #1; adds r1, #1; b loop. One translated block of three instructions; r0
// and r1 count the times each addition ran.
constexpr uint16_t kLoop[] = {0x3001, 0x3101, 0xE7FC};
constexpr uint32_t kLoopInstructions = 3;

TEST(MachineBlockCount, StopsAtTheLimitCountOnlyWhatRan)
{
    struct Case {
        uint32_t codeBase;  // the NVM block keeps counts by address; elsewhere they are decoded
        uint64_t step;      // instructions allowed per run
    } cases[] = {
        {0x20000000u, 1},    {0x20000000u, 3}, {0x20000000u, 10},
        {0x20000000u, 1000}, {0x10000000u, 1}, {0x10000000u, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code at 0x" << std::hex << c.codeBase << std::dec
                                        << ", " << c.step << " instructions a run");
        fwsim::Machine m;
        m.mapMemory(c.codeBase, 0x1000);
        ASSERT_TRUE(m.writeMemory(c.codeBase, kLoop, sizeof kLoop));
        m.setCountingBlocks(true);
        m.setReg(15, c.codeBase);
        for (int run = 0; run < 200; ++run) {
            const uint64_t limit = m.blockInstructions() + c.step;
            m.stopAtBlockInstructions(limit);
            ASSERT_EQ(m.resume(), fwsim::StopReason::Limit);
            // The block that reached the limit ran whole, and nothing after it.
            ASSERT_GE(m.blockInstructions(), limit);
            ASSERT_LT(m.blockInstructions(), limit + kLoopInstructions);
            ASSERT_EQ(m.reg(15), c.codeBase);
        }
        EXPECT_EQ(m.reg(0), m.reg(1));
        EXPECT_EQ(m.blockInstructions(), uint64_t{m.reg(0)} * kLoopInstructions);
    }
}

}  // namespace
