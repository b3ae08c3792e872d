// Damage that the CRC-16 does not see (the fault proxy puts the CRC right after it) outside the
// image's range: a block's address moved 64 KiB with the 8-bit sum kept, and an erase frame's
// end moved two sectors on. On a checked line the answers echo what the agent acted on (a
// block's address, an erase's range); the host compares and ends the load saying where,
// instead of reporting success over memory changed elsewhere. Both memories are judged whole:
// nothing may differ but the image's range and what the message names.
#include <gtest/gtest.h>

#include "fuzz/tests/ProxiedLoad.h"
#include "testsupport/ImagePattern.h"

using faultproxy::Fault;

namespace {

constexpr uint32_t SRAM_BASE = 0x10000000u;

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(Echo, DamagePastTheCrcOutsideTheImageEndsTheLoadAndSaysWhere)
{
    // SRAM: block 3 of the image is all zeros, like erased SRAM, so that the region checksum
    // of the image's range matches wherever the block went. Address bytes 3 and 4 (01 01 ->
    // 02 00) keep the sum: 0x10010100 becomes 0x10020000, where other data lies.
    {
        testsupport::Bytes image = testsupport::Pattern(1024, 61);
        std::fill(image.begin() + 256, image.begin() + 384, 0x00);
        const testsupport::Bytes other = testsupport::Pattern(128, 62);
        ProxiedSetup setup;
        setup.flash = false;
        setup.base = SRAM_BASE + 0x10000;
        setup.before = {{false, SRAM_BASE + 0x20000, other}};
        setup.faults = {Fault::compensate('W', 3, 3, 4, 1).withFixedCrc()};
        BoardMemories memory;
        setup.cliOptions.push_back("--no-compress");  // the damage is to plain blocks
        const ProxiedLoad load = LoadWithSetup(image, setup, &memory);
        EXPECT_EQ(load.faultsApplied, 1u);
        EXPECT_EQ(load.run.status, 1) << load.run.err;
        EXPECT_TRUE(Contains(load.run.err, "block 0x10010100 was carried out at 0x10020000"))
            << load.run.err;
        // Outside the image's range only the block the message names may differ.
        testsupport::Bytes sram = memory.sram;
        std::fill(sram.begin() + 0x10000, sram.begin() + 0x10400, 0x00);
        std::fill(sram.begin() + 0x20000, sram.begin() + 0x20080, 0x00);
        EXPECT_TRUE(sram == testsupport::Bytes(sram.size(), 0x00));
        EXPECT_TRUE(memory.flash == testsupport::Bytes(memory.flash.size(), 0xFF));
    }
    // Flash: the erase of the image's sector (which holds other bytes beyond the image, so that
    // it is erased), its end 0x00020000 moved to 0x0004FE00 (end bytes 02 00 -> 04 FE keep the
    // sum): sectors 0x20000 to 0x40000 are erased too.
    {
        const testsupport::Bytes image = testsupport::Pattern(1000, 63);
        const testsupport::Bytes other = testsupport::Pattern(512, 64);
        ProxiedSetup setup;
        setup.base = 0x10000;
        setup.before = {{true, 0x18000, other}, {true, 0x20000, other}};
        setup.faults = {Fault::compensate('e', 1, 7, 8, 2).withFixedCrc()};
        BoardMemories memory;
        const ProxiedLoad load = LoadWithSetup(image, setup, &memory);
        EXPECT_EQ(load.faultsApplied, 1u);
        EXPECT_EQ(load.run.status, 1) << load.run.err;
        EXPECT_TRUE(Contains(load.run.err,
                             "the board erased from 0x00010000 to 0x0004FE00 instead of "
                             "0x00010000 to 0x00020000"))
            << load.run.err;
        EXPECT_EQ(load.run.err.find("Passed"), std::string::npos) << load.run.err;
        // The blocks already on the line behind the erase may have been written; beyond the
        // image's sector the flash shows the erase the message names, nothing else.
        testsupport::Bytes flash = memory.flash;
        std::fill(flash.begin() + 0x10000, flash.begin() + 0x20000, 0xFF);
        EXPECT_TRUE(flash == testsupport::Bytes(flash.size(), 0xFF));
        EXPECT_TRUE(load.sramUntouched);
    }
}

}  // namespace
