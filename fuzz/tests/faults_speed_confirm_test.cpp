// A speed change whose confirming handshake is damaged on the way to the board: the agent,
// still on trial at the new speed, refuses the byte and goes back to plain frames at 57600; the
// host says the change failed, finds the agent at 57600, agrees checked frames again and loads
// there, byte for byte.
#include <gtest/gtest.h>

#include "BoardsimProcess.h"
#include "CliFixture.h"
#include "FaultProxy.h"
#include "LoaderFixture.h"

using e2e::Bytes;
using faultproxy::Fault;

namespace {

constexpr uint32_t FLASH_BYTES = 0x01000000u;

TEST(SpeedConfirm, ADamagedConfirmationEndsInACheckedLoadAt57600)
{
    Bytes image(4096);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    for (const bool paced : {false, true}) {
        SCOPED_TRACE(paced ? "paced" : "unpaced");
        e2e::TempDir dir;
        std::vector<std::string> args = {"--flash", dir.file("flash.bin")};
        if (paced) args.push_back("--paced");
        e2e::BoardsimProcess board{dir, args};
        ASSERT_TRUE(board.linked()) << board.errors();
        // Handshake 1 is the connect's; 2 confirms the new speed after 'B'.
        faultproxy::FaultProxy proxy(board.link(), {Fault::replace('H', 2, 0, 0x00)});
        std::string error;
        ASSERT_TRUE(proxy.start(dir.file("proxied"), &error)) << error;
        ScratchDir work;
        work.WriteFile("image.bin", image);
        const CliRun run = RunCliCaptured(
            {"--port", dir.file("proxied"), "--baud", "460800", "load", "--base", "0", "image.bin"});
        EXPECT_EQ(proxy.appliedCount(), 1u);
        EXPECT_EQ(proxy.framesOf('B'), 1u) << run.err;  // no second try at the speed
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("Line Speed Change Failed: carrying on at 57600 baud; Line Checked (CRC-16)"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("Write Verify Passed"), std::string::npos) << run.err;
        proxy.stop();
        ASSERT_EQ(board.stop(SIGTERM), 0) << board.errors();
        Bytes expected(FLASH_BYTES, 0xFF);
        std::copy(image.begin(), image.end(), expected.begin());
        EXPECT_TRUE(e2e::readBytes(dir.file("flash.bin"), 0, FLASH_BYTES) == expected);
    }
}

}  // namespace
