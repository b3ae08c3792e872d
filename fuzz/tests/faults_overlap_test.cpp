// How many load blocks the host keeps on the line, seen from between romlift-cli and boardsim:
// on a checked line as many as the connect agreed (what the agent buffers, at most half a
// second of line; paced at 460800 enough to cover a sector erase), one on the plain line of
// the agent without the extensions or of a host that speaks plain frames only, paced with the
// flash part's busy times too; either way the flash ends exactly as the image says.
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "fuzz/tests/ProxiedLoad.h"

namespace {

struct OverlapCase {
    const char* what;
    bool plainAgent;
    bool paced;  // with the flash part's busy times
    const char* baud;
    unsigned atLeast;        // outstanding frames the window must reach
    bool plainHost = false;  // romlift-cli --unchecked: plain frames only
};

// The window the connect agreed, from its line note ("..., N frames ahead"); 1 without one.
unsigned AgreedWindow(const std::string& err)
{
    const size_t at = err.find(" frames ahead");
    if (at == std::string::npos) return 1;
    const size_t from = err.rfind(", ", at);
    return static_cast<unsigned>(std::stoul(err.substr(from + 2, at - from - 2)));
}

TEST(Overlap, ACheckedLineKeepsTheAgreedWindowOnTheLineAPlainOneOne)
{
    testsupport::Bytes image(16 * 1024);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 131) ^ (i >> 7));
    // Half a second of line at 57600 is 21 frames, the erase frame and 20 blocks; a sector
    // erase (300 ms) at 460800 lasts 100 frames.
    const OverlapCase cases[] = {
        {"checked line, unpaced", false, false, "57600", 20},
        {"checked line, paced at 460800", false, true, "460800", 100},
        {"plain line of the agent without extensions", true, false, "57600", 1},
        {"agent without extensions, paced", true, true, "57600", 1},
        {"plain host, paced", false, true, "57600", 1, true},
    };
    for (const OverlapCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> board;
        if (c.paced) board.push_back("--paced");
        if (c.plainAgent)
            board.insert(board.end(), {"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF});
        std::vector<std::string> cli = {"--baud", c.baud, "--no-compress"};
        if (c.plainHost) cli.push_back("--unchecked");
        const ProxiedLoad load = LoadThroughProxy(image, board, {}, cli);
        EXPECT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_EQ(load.writeFrames, image.size() / 128) << load.run.err;  // each block once
        // Never more than the agent buffers. (Whether the block that follows an erase's
        // answer goes out before the next block's answer comes back depends on how quickly
        // the host runs, so the window may stay one short of the agreed depth.)
        EXPECT_LE(load.mostWritesOutstanding, AgreedWindow(load.run.err)) << load.run.err;
        EXPECT_GE(load.mostWritesOutstanding, c.atLeast) << load.run.err;
        EXPECT_TRUE(load.flashExact);
    }
}

}  // namespace
