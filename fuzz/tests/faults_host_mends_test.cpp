// What the host does with an answer that shows a damaged frame got through, against boardsim
// through the fault proxy: on the plain line of the agent without extensions, and on a checked
// line with damage the CRC does not see (the proxy puts the CRC right). A write block answered
// anything but 'W' ends the load naming the block and the answer; a verify failure whose
// record lies outside the block sent (the frame wrote elsewhere) ends it at once, no retry,
// saying where memory was changed. On a checked line with damage the CRC does see, the frame
// is refused, sent again, and the load ends right.
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "fuzz/support/FaultProxy.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/CliFixture.h"
#include "testsupport/Files.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/LoaderFixture.h"

using namespace testsupport;

using faultproxy::Fault;
using testsupport::Bytes;

namespace {

constexpr uint32_t FLASH_BYTES = 0x01000000u;

struct MendCase {
    const char* what;
    bool plainAgent;  // the image without the extensions
    Fault fault;
    int retries;
    int status;        // exit status of the damaged load
    const char* said;  // must appear on stderr
    // 'W' frames the host sent in all. On a checked line the blocks behind a block are
    // already out when its answer comes (the window holds all eight here): they count too,
    // and after a refusal they go again.
    unsigned writeFrames;
};

TEST(HostMends, DamageThatGetsThroughEndsTheLoadHonestly)
{
    const uint32_t base = 0x10000;
    const Bytes image = Pattern(1024, 1);  // 8 blocks at 0x10000
    const Bytes below = Pattern(1024, 2);  // another image at 0x20000
    // Address byte 3 (bits 16-23) of the third block 01 -> 02 and the first data byte one
    // less: the block goes to 0x20100, over the other image, and its sum holds.
    const Fault moved = Fault::compensate('W', 3, 3, 6, 1);
    const MendCase cases[] = {
        {"plain line, W turned into e on the fifth block", true, Fault::replace('W', 5, 0, 'e'), 0,
         1,
         // The agent takes it for an erase range and refuses it ('F'): it ends outside flash.
         "block at 0x00010200 answered 'F' (0x46) instead of 'W'", 5},
        {"plain line, address moved, --retries 2", true, moved, 2, 1,
         "a damaged frame for block 0x00010100..0x00010180 changed memory at 0x00020100", 3},
        {"checked line, address moved past the CRC, --retries 2", false, moved.withFixedCrc(), 2, 1,
         "a damaged frame for block 0x00010100..0x00010180 changed memory at 0x00020100", 8},
        {"checked line, W turned into e, refused and sent again", false,
         Fault::replace('W', 5, 0, 'e'), 0, 0, "Write Verify Passed", 12},
    };
    for (const MendCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        std::vector<std::string> args = {"--flash", dir.File("flash.bin")};
        if (c.plainAgent)
            args.insert(args.end(), {"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF});
        testsupport::BoardsimProcess board{dir, args};
        ASSERT_TRUE(board.linked()) << board.errors();
        WorkingFolder work;
        work.WriteFile("below.bin", below);
        CliRun run =
            RunCliCaptured({"--port", board.link(), "load", "--base", "20000", "below.bin"});
        ASSERT_EQ(run.status, 0) << run.err;

        faultproxy::FaultProxy proxy(board.link(), {c.fault});
        std::string error;
        ASSERT_TRUE(proxy.start(dir.File("proxied"), &error)) << error;
        work.WriteFile("image.bin", image);
        run = RunCliCaptured({"--port", dir.File("proxied"), "--retries", std::to_string(c.retries),
                              "--no-compress", "load", "--base", "10000", "image.bin"});
        EXPECT_EQ(proxy.appliedCount(), 1u);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_EQ(proxy.framesOf('W'), c.writeFrames) << run.err;
        if (c.status != 0) {
            EXPECT_EQ(run.err.find("Passed"), std::string::npos) << run.err;
        }
        proxy.stop();
        ASSERT_EQ(board.stop(SIGTERM), 0) << board.errors();
        if (c.status == 0) {
            // Exactly both images in the whole flash.
            Bytes expected(FLASH_BYTES, 0xFF);
            std::copy(below.begin(), below.end(), expected.begin() + 0x20000);
            std::copy(image.begin(), image.end(), expected.begin() + base);
            EXPECT_TRUE(ReadBytes(dir.File("flash.bin"), 0, FLASH_BYTES) == expected);
        }
    }
}

}  // namespace
