// The byte count of a load exchange, which every load-time figure is divided by.
#include <gtest/gtest.h>

#include "bench/support/WireLimit.h"

namespace {

struct Expected {
    uint64_t image;
    uint64_t blocks;
    uint64_t steps;
    uint64_t total;
};

TEST(WireLimit, CountsEveryFrameAndAnswerOfALoad)
{
    // erase frame 11 + 20 per step + 'E' 2, then 137 per block.
    const Expected cases[] = {
        {1, 1, 1, 11 + 20 + 2 + 137},
        {128, 1, 1, 11 + 20 + 2 + 137},
        {129, 2, 1, 11 + 20 + 2 + 2 * 137},
        {0x40000, 2048, 1, 11 + 20 + 2 + 2048 * 137},
        {0x40001, 2049, 2, 11 + 2 * 20 + 2 + 2049 * 137},
        {64 << 10, 512, 1, 70177},
        {1 << 20, 8192, 4, 11 + 80 + 2 + 8192 * 137},
    };
    for (const Expected& e : cases) {
        const bench::LoadExchange x = bench::loadExchange(e.image);
        EXPECT_EQ(x.blocks, e.blocks) << e.image;
        EXPECT_EQ(x.eraseSteps, e.steps) << e.image;
        EXPECT_EQ(x.total(), e.total) << e.image;
    }
}

TEST(WireLimit, ACheckedLineCountsTheCrcsAndTheRegionChecksum)
{
    // Every frame and answer 2 bytes longer; the checksum frame 13, a 22-byte progress answer
    // after every 0x40000 step but the last, the 10-byte answer.
    const Expected cases[] = {
        {128, 1, 1, 13 + 22 + 4 + 141 + 13 + 10},
        {0x40000, 2048, 1, 13 + 22 + 4 + 2048 * 141 + 13 + 10},
        {0x40001, 2049, 2, 13 + 2 * 22 + 4 + 2049 * 141 + 13 + 22 + 10},
        {1 << 20, 8192, 4, 13 + 4 * 22 + 4 + 8192 * 141 + 13 + 3 * 22 + 10},
    };
    for (const Expected& e : cases) {
        const bench::LoadExchange x = bench::loadExchange(e.image, true);
        EXPECT_EQ(x.blocks, e.blocks) << e.image;
        EXPECT_EQ(x.total(), e.total) << e.image;
    }
    // At 460800 baud a byte takes a eighth of its time at 57600.
    const bench::LoadExchange mib = bench::loadExchange(1 << 20, true);
    EXPECT_NEAR(mib.wireSeconds(460800) * 8, mib.wireSeconds(57600), 1e-9);
    // What the host sends of it: the erase range, the blocks and the checksum's frame.
    EXPECT_EQ(mib.hostBytes(), 13u + 8192u * 137u + 13u);
    EXPECT_NEAR(mib.hostSeconds(460800), double(mib.hostBytes()) / 46080.0, 1e-9);
}

TEST(WireLimit, AReadCountsEachFrameAndItsAnswer)
{
    // Plain: 9-byte read frames, answers of ACK, status, option, 128 data bytes, sum.
    const bench::ReadExchange plain = bench::readExchange(1 << 20, false);
    EXPECT_EQ(plain.pieces, 8192u);
    EXPECT_EQ(plain.total(), 8192u * (7 + 132));
    // Checked: both with their CRCs.
    EXPECT_EQ(bench::readExchange(256, true).total(), 2u * (9 + 134));
}

TEST(WireLimit, TimesBytesAtTenBitTimesEach)
{
    // 64 KiB: 70177 bytes at 5760 bytes a second.
    EXPECT_NEAR(bench::loadExchange(64 << 10).wireSeconds(), 70177.0 / 5760.0, 1e-9);
    EXPECT_NEAR(bench::blockWireSeconds(), 137.0 / 5760.0, 1e-12);
}

}  // namespace
