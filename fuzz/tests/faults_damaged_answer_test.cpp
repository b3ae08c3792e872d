// One damaged byte in an answer on a checked line, through the fault proxy on the way back to
// the host: whatever byte it is (the ACK, the status turned into 0xA1, a CRC byte) and whichever
// answer (a block's, the erase's, the region checksum's, the checked-mode agreement's), the
// host asks again as after a refusal, and the load ends right with the line still checked.
#include <gtest/gtest.h>

#include <algorithm>

#include "fuzz/tests/ProxiedLoad.h"
#include "testsupport/ImagePattern.h"

using faultproxy::AnswerFault;

namespace {

TEST(DamagedAnswer, IsAskedForAgainAndTheLoadEndsRight)
{
    const testsupport::Bytes image = testsupport::Pattern(1000, 31);
    struct Case {
        const char* what;
        AnswerFault fault;
        bool full = false;  // a full load: erased flash is erased too
    };
    const Case cases[] = {
        {"a block's ACK damaged", {'W', 3, 0, 0x07}},
        {"a block's status damaged into 0xA1", {'W', 3, 1, 0xA1}},
        {"a block's status damaged into an unknown one", {'W', 4, 1, 0x5A}},
        {"a block's CRC damaged", {'W', 2, 3, 0x00}},
        {"the erase's closing answer damaged", {'E', 1, 0, 0x17}, true},
        {"the region checksum's answer damaged", {'C', 1, 0, 0x00}},
        {"the checked-mode answer damaged", {'K', 1, 0, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> options = {"--no-compress"};
        if (c.full) options.push_back("--full");
        const ProxiedLoad load = LoadThroughProxy(image, {}, {}, options, "", {c.fault});
        EXPECT_EQ(load.answerFaultsApplied, 1u);
        EXPECT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_NE(load.run.err.find("Line Checked (CRC-16)"), std::string::npos) << load.run.err;
        EXPECT_TRUE(load.flashExact);
        EXPECT_TRUE(load.sramUntouched);
    }
}

// A compressed block's answer damaged: the host settles the line, behind which the agent has
// carried out the plain blocks that followed, and sends the block again. Its 'W' must echo the
// compressed frame's own option byte, not one of the plain frames before it.
TEST(DamagedAnswer, OfACompressedBlockIsAskedForAgainAndTheLoadEndsRight)
{
    testsupport::Bytes image = testsupport::Pattern(1000, 33);
    for (size_t k = 24; k < image.size(); ++k) image[k] = image[k % 24];
    for (const bool flash : {true, false}) {
        SCOPED_TRACE(flash ? "flash" : "SRAM");
        ProxiedSetup setup;
        setup.flash = flash;
        setup.base = flash ? 0 : 0x10000000u;
        // 'W' 1 answers the question whether the agent takes compressed blocks, 'W' 2 the
        // block; byte 3 is the first of its echoed address.
        setup.answerFaults = {{'W', 2, 3, 0x77}};
        BoardMemories memory;
        const ProxiedLoad load = LoadWithSetup(image, setup, &memory);
        EXPECT_EQ(load.answerFaultsApplied, 1u);
        EXPECT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_GE(load.packedFrames, 3u) << "the question, the block and the block again";
        const testsupport::Bytes& held = flash ? memory.flash : memory.sram;
        EXPECT_TRUE(std::equal(image.begin(), image.end(), held.begin() + (setup.base & 0xFFFFFF)));
    }
}

}  // namespace
