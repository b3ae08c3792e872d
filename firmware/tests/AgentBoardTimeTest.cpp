// The agent on a board that keeps board time (as boardsim --paced does, on a test's virtual
// clock): the flash part stays busy for its time and the agent sees it so, a part that never
// finishes is given up on within the host's answer time, and bytes the host keeps on the line
// while the flash works all reach the agent.
#include <gtest/gtest.h>

#include "firmware/tests/AgentBoard.h"

namespace {

using fwtest::AgentBoard;
using fwtest::Bytes;

using fwtest::TimedBoard;

constexpr int64_t kUs = 1000, kMs = 1000 * kUs;

TEST(AgentBoardTime, TheFlashIsBusyForTheTimeOfAProgramAndOfASectorErase)
{
    AgentBoard agent(fwtest::kAgentImage, TimedBoard());
    ASSERT_TRUE(agent.loaded);
    boardsim::FlashDevice& flash = agent.board.flash();
    flash.recordBusySpans(true);
    const int64_t before = agent.board.clock().boardNs();
    EXPECT_EQ(
        agent.exchange(fwtest::eraseFrame(true, 0x10000, 0x20000)),
        fwtest::concat({fwtest::record('e', 0x2A, 0x10000, 0x20000, 0x10000, 0), {0x05, 'E'}}));
    const int64_t erased = agent.board.clock().boardNs();
    Bytes block(128), payload(128);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    loader::reorderWords(block.data(), payload.data(), 128);  // items travel MSB first
    EXPECT_EQ(agent.exchange(fwtest::frame('W', fwtest::option(true, 128, 4), 0x10000, payload)),
              Bytes({0x05, 'W'}));

    const auto& spans = flash.busySpans();
    ASSERT_EQ(spans.size(), 1u + 32u);
    // The agent saw the part busy until its time was up, and ready within a few polls after.
    const struct {
        uint32_t command;
        int64_t takes;
    } expected[] = {{boardsim::FlashDevice::kCmdEraseSector, 300 * kMs},
                    {boardsim::FlashDevice::kCmdProgram, 16 * kUs}};
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto& e = expected[i == 0 ? 0 : 1];
        const auto& s = spans[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.command, e.command);
        EXPECT_GE(s.lastBusyReadNs, s.startNs);  // BUSY was seen set
        EXPECT_LT(s.lastBusyReadNs, s.startNs + e.takes);
        EXPECT_GE(s.firstReadyReadNs, s.startNs + e.takes);
        EXPECT_LT(s.firstReadyReadNs, s.startNs + e.takes + 20 * kUs);
    }
    // The erase step's answer came after the sector's time, within the host's 2 s.
    EXPECT_GE(erased - before, 300 * kMs);
    EXPECT_LT(erased - before, 400 * kMs);
    for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(*agent.flash(0x10000 + i), block[i]);
}

TEST(AgentBoardTime, APartThatNeverFinishesIsGivenUpWithinTheHostsAnswerTime)
{
    AgentBoard agent(fwtest::kAgentImage, TimedBoard());
    ASSERT_TRUE(agent.loaded);
    agent.board.flash().hangEraseOfSector(0x30000);
    const int64_t before = agent.board.clock().boardNs();
    // 'F' for the step with the sector that hangs, as for one that fails.
    EXPECT_EQ(agent.exchange(fwtest::eraseFrame(true, 0x30000, 0x40000)), Bytes({0x05, 'F'}));
    const int64_t took = agent.board.clock().boardNs() - before;
    EXPECT_GT(took, 1000 * kMs);  // well beyond the part's 300 ms
    EXPECT_LT(took, 2000 * kMs);  // the host waits about 2 s for an answer
}

TEST(AgentBoardTime, FramesTheHostKeepsOnTheLineWhileTheFlashWorksAllArrive)
{
    boardsim::BoardConfig config = TimedBoard();
    AgentBoard agent(fwtest::kAgentImage, config);
    ASSERT_TRUE(agent.loaded);
    ASSERT_EQ(fwtest::hexText(agent.exchange(fwtest::hex("4B 01 DC 18"))), "05 4B 1B 55");
    // A sector erase and the first 40 blocks of it, all at once: the agent takes them in
    // while the part erases and programs.
    Bytes burst;
    uint8_t f[loader::MAX_CHECKED_FRAME_BYTES];
    burst.insert(burst.end(), f, f + loader::buildCheckedEraseRange(f, true, 0x50000, 0x60000));
    Bytes image(40 * 128);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ (i >> 8));
    for (size_t b = 0; b < 40; ++b)
        burst.insert(burst.end(), f,
                     f + loader::buildCheckedWriteBlock(f, true, 0x50000 + uint32_t(b * 128),
                                                        image.data() + b * 128));
    const Bytes answers = agent.exchange(burst);
    // 'e' record and 'E', then 'W' for every block, each with its CRC.
    Bytes expected =
        fwtest::concat({fwtest::withCrc(fwtest::record('e', 0x2A, 0x50000, 0x60000, 0x50000, 0)),
                        fwtest::withCrc({0x05, 'E'})});
    for (uint32_t b = 0; b < 40; ++b) {
        // Each 'W' echoes its block's option and address.
        uint8_t w[loader::MAX_CHECKED_ANSWER_BYTES];
        expected.insert(
            expected.end(), w,
            w + loader::buildWriteEcho(w, loader::commandOption(true, 128, 4), 0x50000 + b * 128));
    }
    EXPECT_EQ(fwtest::hexText(answers), fwtest::hexText(expected));
    EXPECT_EQ(agent.board.uart().overruns(), 0u);
    for (size_t i = 0; i < image.size(); ++i) ASSERT_EQ(*agent.flash(0x50000 + i), image[i]) << i;
}

}  // namespace
