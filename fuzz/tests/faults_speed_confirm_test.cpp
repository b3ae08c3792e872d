// A speed change whose confirming handshake is damaged on the way to the board: the agent,
// still on trial at the new speed, refuses the byte and goes back to plain frames at 57600; the
// host says the change failed, finds the agent at 57600, agrees checked frames again and loads
// there, byte for byte.
#include <gtest/gtest.h>

#include "fuzz/tests/ProxiedLoad.h"

using faultproxy::Fault;

namespace {

TEST(SpeedConfirm, ADamagedConfirmationEndsInACheckedLoadAt57600)
{
    testsupport::Bytes image(4096);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        // Handshake 1 is the connect's; 2 confirms the new speed after 'B'.
        const ProxiedLoad load = LoadThroughProxy(
            image, paced ? std::vector<std::string>{"--paced"} : std::vector<std::string>{},
            {Fault::replace('H', 2, 0, 0x00)}, {"--baud", "460800"});
        EXPECT_EQ(load.faultsApplied, 1u);
        EXPECT_EQ(load.speedFrames, 1u) << load.run.err;  // no second try at the speed
        EXPECT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_NE(load.run.err.find(
                      "Line Speed Change Failed: carrying on at 57600 baud; Line Checked (CRC-16)"),
                  std::string::npos)
            << load.run.err;
        EXPECT_NE(load.run.err.find("Write Verify Passed"), std::string::npos) << load.run.err;
        EXPECT_TRUE(load.flashExact);
    }
}

}  // namespace
