// The byte count of a load exchange, which every load-time figure is divided by.
#include <gtest/gtest.h>

#include "WireLimit.h"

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

TEST(WireLimit, TimesBytesAtTenBitTimesEach)
{
    // 64 KiB: 70177 bytes at 5760 bytes a second.
    EXPECT_NEAR(bench::loadExchange(64 << 10).wireSeconds(), 70177.0 / 5760.0, 1e-9);
    EXPECT_NEAR(bench::blockWireSeconds(), 137.0 / 5760.0, 1e-12);
}

}  // namespace
