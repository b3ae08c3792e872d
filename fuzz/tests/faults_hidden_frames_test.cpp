// Images that carry loader frames in their data (tester firmware, test vectors, a second
// agent): a checked handshake followed by a whole checked frame (an erase of another sector, a
// switch back to plain frames) in block 4, and one damaged or doubled byte in block 3 through
// the fault proxy. The agent refuses block 3 and discards what follows until a handshake; the
// one inside block 4's data must not hand it the frame behind. The load ends right (or fails
// honestly), the sector at 0x800000 keeps its data, and the line stays checked.
#include <gtest/gtest.h>

#include "fuzz/tests/ProxiedLoad.h"
#include "protocol/LoaderExtensions.h"
#include "testsupport/ImagePattern.h"

using faultproxy::Fault;

namespace {

constexpr uint32_t BLOCK = 128;

// An image of `blocks` blocks whose block `withFrame` (0-based) holds, as its frame carries it
// on the line, a checked handshake and then `hidden` from payload byte 8 on.
testsupport::Bytes ImageHolding(const std::vector<uint8_t>& hidden, size_t blocks, size_t withFrame)
{
    testsupport::Bytes image = testsupport::Pattern(blocks * BLOCK, 41);
    uint8_t payload[BLOCK];
    uint8_t* block = image.data() + withFrame * BLOCK;
    loader::reorderWords(block, payload, BLOCK);
    uint8_t carried[loader::MAX_CHECKED_FRAME_BYTES];
    size_t n = loader::buildCheckedHandshake(carried);
    std::copy(hidden.begin(), hidden.end(), carried + n);
    n += hidden.size();
    std::copy(carried, carried + n, payload + 8);
    loader::reorderWords(payload, block, BLOCK);  // its own inverse
    return image;
}

TEST(HiddenFrames, DataAfterARefusedBlockNeverRunsAsFrames)
{
    uint8_t erase[loader::MAX_CHECKED_FRAME_BYTES];
    const size_t eraseBytes = loader::buildCheckedEraseRange(erase, true, 0x800000, 0x810000);
    uint8_t plain[loader::MAX_CHECKED_FRAME_BYTES];
    const size_t plainBytes = loader::buildCheckedModeRequest(plain, false);
    const testsupport::Bytes other = testsupport::Pattern(4096, 42);  // the sector at 0x800000
    struct Case {
        const char* what;
        std::vector<uint8_t> hidden;
        Fault fault;
    };
    const Case cases[] = {
        {"an erase frame, block 3's command byte damaged",
         {erase, erase + eraseBytes},
         Fault::replace('W', 3, 0, 0x00)},
        {"an erase frame, a data byte of block 3 doubled",
         {erase, erase + eraseBytes},
         Fault::duplicate('W', 3, 40)},
        {"a switch to plain frames, block 3's CRC damaged",
         {plain, plain + plainBytes},
         Fault::replace('W', 3, 135, 0x00)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::Bytes image = ImageHolding(c.hidden, 8, 3);
        ProxiedSetup setup;
        setup.faults = {c.fault};
        setup.before = {{true, 0x800000, other}};
        BoardMemories memory;
        setup.cliOptions.push_back("--no-compress");  // the damage is to plain blocks
        const ProxiedLoad load = LoadWithSetup(image, setup, &memory);
        EXPECT_EQ(load.faultsApplied, 1u);
        EXPECT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_NE(load.run.err.find("Line Checked (CRC-16)"), std::string::npos) << load.run.err;
        testsupport::Bytes expected(memory.flash.size(), 0xFF);
        std::copy(image.begin(), image.end(), expected.begin());
        std::copy(other.begin(), other.end(), expected.begin() + 0x800000);
        EXPECT_TRUE(memory.flash == expected) << "flash differs from the two images";
        EXPECT_TRUE(load.sramUntouched);
    }
}

}  // namespace
