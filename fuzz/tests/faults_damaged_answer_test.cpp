// One damaged byte in an answer on a checked line, through the fault proxy on the way back to
// the host: whatever byte it is (the ACK, the status turned into 0xA1, a CRC byte) and whichever
// answer (a block's, the erase's, the region checksum's, the checked-mode agreement's), the
// host asks again as after a refusal, and the load ends right with the line still checked.
#include <gtest/gtest.h>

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
    };
    const Case cases[] = {
        {"a block's ACK damaged", {'W', 3, 0, 0x07}},
        {"a block's status damaged into 0xA1", {'W', 3, 1, 0xA1}},
        {"a block's status damaged into an unknown one", {'W', 4, 1, 0x5A}},
        {"a block's CRC damaged", {'W', 2, 3, 0x00}},
        {"the erase's closing answer damaged", {'E', 1, 0, 0x17}},
        {"the region checksum's answer damaged", {'C', 1, 0, 0x00}},
        {"the checked-mode answer damaged", {'K', 1, 0, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProxiedLoad load = LoadThroughProxy(image, {}, {}, {"--no-compress"}, "", {c.fault});
        EXPECT_EQ(load.answerFaultsApplied, 1u);
        EXPECT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_NE(load.run.err.find("Line Checked (CRC-16)"), std::string::npos) << load.run.err;
        EXPECT_TRUE(load.flashExact);
        EXPECT_TRUE(load.sramUntouched);
    }
}

}  // namespace
