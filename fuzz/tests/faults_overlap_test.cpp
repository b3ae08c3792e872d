// How many load blocks the host keeps on the line, seen from between romlift-cli and boardsim:
// two on a checked line (the next frame goes out while the agent answers the one before), at
// every speed and paced, one on the plain line of the agent without the extensions; either
// way the flash ends exactly as the image says.
#include <gtest/gtest.h>

#include "BoardsimProcess.h"
#include "CliFixture.h"
#include "FaultProxy.h"
#include "FirmwareImages.h"
#include "LoaderFixture.h"

using e2e::Bytes;

namespace {

constexpr uint32_t FLASH_BYTES = 0x01000000u;

struct OverlapCase {
    const char* what;
    bool plainAgent;
    bool paced;
    const char* baud;
    unsigned outstanding;
};

TEST(Overlap, ACheckedLineKeepsTwoBlocksOnTheLineAPlainOneOne)
{
    Bytes image(16 * 1024);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 131) ^ (i >> 7));
    const OverlapCase cases[] = {
        {"checked line, unpaced", false, false, "57600", 2},
        {"checked line, paced at 460800", false, true, "460800", 2},
        {"plain line of the agent without extensions", true, false, "57600", 1},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::TempDir dir;
        std::vector<std::string> args = {"--flash", dir.file("flash.bin")};
        if (c.paced) args.push_back("--paced");
        if (c.plainAgent) args.insert(args.end(), {"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF});
        e2e::BoardsimProcess board{dir, args};
        ASSERT_TRUE(board.linked()) << board.errors();
        faultproxy::FaultProxy proxy(board.link(), {});
        std::string error;
        ASSERT_TRUE(proxy.start(dir.file("proxied"), &error)) << error;
        ScratchDir work;
        work.WriteFile("image.bin", image);
        const CliRun run = RunCliCaptured(
            {"--port", dir.file("proxied"), "--baud", c.baud, "load", "--base", "0", "image.bin"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(proxy.framesOf('W'), image.size() / 128) << run.err;  // each block once
        EXPECT_EQ(proxy.mostWritesOutstanding(), c.outstanding);
        proxy.stop();
        ASSERT_EQ(board.stop(SIGTERM), 0) << board.errors();
        Bytes expected(FLASH_BYTES, 0xFF);
        std::copy(image.begin(), image.end(), expected.begin());
        EXPECT_TRUE(e2e::readBytes(dir.file("flash.bin"), 0, FLASH_BYTES) == expected);
    }
}

}  // namespace
