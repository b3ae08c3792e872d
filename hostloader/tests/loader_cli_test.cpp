// romlift-cli's commands and exit statuses against a scripted agent on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>

#include "hostloader/cli/RomliftCli.h"
#include "platform/PosixSerial.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/PtyAgent.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using Bytes = std::vector<uint8_t>;

namespace {

struct CliCase {
    const char* name;
    std::vector<std::string> args;  // "IMG" is the image file, "EMPTY" an empty one
    size_t overrideFrame;           // 0: none (frame 0 is the handshake, never overridden)
    Bytes answer;
    int exitStatus;
    const char* errText;  // must appear on stderr
    size_t frames;        // frames the agent saw (none for an image that cannot load)
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class CliCommand : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliCommand, ExitsWithItsStatus)
{
    const CliCase& c = GetParam();
    WorkingFolder dir;
    PtyAgent agent;
    if (c.overrideFrame) agent.Override(c.overrideFrame, c.answer);
    std::string image = dir.WriteFile("image.bin", CountingImage(300));
    std::string empty = dir.WriteFile("empty.bin", {});
    // The port comes from the settings file, as the window stored it, through [Ports].
    {
        std::ofstream ini("Romlift.ini");
        ini << "[Serial]\nSerPort=COM2\n[Ports]\nCOM2=" << agent.DevicePath() << "\n";
    }
    std::vector<std::string> args = {"--unchecked"};  // the scripted agent: plain frames only
    for (const std::string& a : c.args)
        args.push_back(a == "IMG" ? image : a == "EMPTY" ? empty : a);

    platform::PosixSerialSystem serials("./Romlift.ini");
    std::ostringstream out, err;
    EXPECT_EQ(romlift::RunCli(args, serials, out, err, false), c.exitStatus) << err.str();
    EXPECT_NE(err.str().find(c.errText), std::string::npos) << err.str();
    EXPECT_EQ(agent.Frames().size(), c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliCommand,
    ::testing::Values(
        CliCase{"LoadSram",
                {"--sram", "load", "--base", "0x10000000", "IMG"},
                0,
                {},
                0,
                "Write Verify Passed: 300 bytes",
                5},
        CliCase{"LoadPrintsProgressLines",
                {"load", "--base", "1000", "IMG"},
                0,
                {},
                0,
                "Load 42% complete\nLoad 85% complete\nLoad 100% complete\n",
                5},
        CliCase{"VerifyFailureFails",
                {"load", "--base", "1000", "IMG"},
                3,
                PtyAgent::Record('x', 0x1080, 1, 2),
                1,
                "Write Verify Failed ! at 0x00001080",
                4},
        CliCase{"NackFails", {"load", "--base", "1000", "IMG"}, 1, {0xA1}, 1, "Response NACK", 2},
        CliCase{"EraseChip",
                {"erase", "--base", "0", "--chip"},
                0,
                {},
                0,
                "Erase Complete and Successful",
                2},
        CliCase{"EraseFailed",
                {"erase", "--base", "0", "--upper", "40000"},
                1,
                {0x05, 'F'},
                1,
                "Erase Incomplete...Failed !",
                2},
        CliCase{"EmptyImage", {"load", "--base", "0", "EMPTY"}, 0, {}, 2, "File Is Empty", 0},
        CliCase{"MissingImage",
                {"load", "--base", "0", "nothere.bin"},
                0,
                {},
                2,
                "File Open Failed",
                0},
        CliCase{"ImagePastTop", {"load", "--base", "FFFFFF00", "IMG"}, 0, {}, 2, "Runs Past", 0},
        CliCase{"BadBase", {"load", "--base", "12G4", "IMG"}, 0, {}, 2, "--base needs", 0},
        CliCase{"ChipAndUpper",
                {"erase", "--base", "0", "--chip", "--upper", "10"},
                0,
                {},
                2,
                "erase needs",
                0},
        CliCase{"PortThatWillNotOpen",
                {"--port", "/dev/nonexistent-tty", "load", "--base", "0", "IMG"},
                0,
                {},
                1,
                "Connection to Target Failed ! (/dev/nonexistent-tty: not found)",
                0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
