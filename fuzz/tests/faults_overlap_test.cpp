// How many load blocks the host keeps on the line, seen from between romlift-cli and boardsim:
// two on a checked line (the next frame goes out while the agent answers the one before), at
// every speed and paced, one on the plain line of the agent without the extensions; either
// way the flash ends exactly as the image says.
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "fuzz/tests/ProxiedLoad.h"

namespace {

struct OverlapCase {
    const char* what;
    bool plainAgent;
    bool paced;
    const char* baud;
    unsigned outstanding;
};

TEST(Overlap, ACheckedLineKeepsTwoBlocksOnTheLineAPlainOneOne)
{
    testsupport::Bytes image(16 * 1024);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 131) ^ (i >> 7));
    const OverlapCase cases[] = {
        {"checked line, unpaced", false, false, "57600", 2},
        {"checked line, paced at 460800", false, true, "460800", 2},
        {"plain line of the agent without extensions", true, false, "57600", 1},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> board;
        if (c.paced) board.push_back("--paced");
        if (c.plainAgent)
            board.insert(board.end(), {"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF});
        const ProxiedLoad load = LoadThroughProxy(image, board, {}, {"--baud", c.baud});
        EXPECT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_EQ(load.writeFrames, image.size() / 128) << load.run.err;  // each block once
        EXPECT_EQ(load.mostWritesOutstanding, c.outstanding);
        EXPECT_TRUE(load.flashExact);
    }
}

}  // namespace
