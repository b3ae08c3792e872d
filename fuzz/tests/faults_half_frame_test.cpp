// A plain frame that a host which went away left half-sent (HalfSentFrame.h: the connect's
// own 'H' bytes would complete it), then a normal connect and load. The agent drops a frame
// once the line has been idle in the middle of it, and the connect keeps the line idle before
// its first byte: the load passes and nothing outside it is written, whatever the agent and
// the connect.
#include <gtest/gtest.h>

#include "firmware/generated/FirmwareImages.h"
#include "fuzz/tests/HalfSentFrame.h"
#include "fuzz/tests/ProxiedLoad.h"
#include "platform/PosixSerial.h"
#include "platform/testing/FakeDialogHost.h"
#include "testsupport/ImagePattern.h"
#include "testsupport/RecordingShell.h"

namespace {

constexpr uint8_t H = loader::CMD_HANDSHAKE;

TEST(HalfSentFrame, TheNextConnectDoesNotCompleteIt)
{
    const testsupport::Bytes frame = FrameOfHandshakeBytes();
    const std::vector<std::string> plainAgent = {"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF};
    struct Case {
        const char* what;
        std::vector<std::string> boardArgs, cliOptions;
        size_t sent;  // bytes of the frame that reached the line
    };
    const Case cases[] = {
        // The connect asks for checked frames: its first handshake goes unanswered and the
        // wake-up burst follows, enough 'H' for the address, the data and the checksum.
        {"plain agent, cut after two address bytes", plainAgent, {}, 4},
        {"agent with the extensions on a plain line, cut after two address bytes", {}, {}, 4},
        // Plain handshakes only: the first one is the checksum.
        {"agent with the extensions, --unchecked, cut before the checksum",
         {},
         {"--unchecked"},
         frame.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testsupport::Bytes rest(frame.begin() + long(c.sent), frame.end());
        ASSERT_EQ(rest, testsupport::Bytes(rest.size(), H)) << "the connect's bytes complete it";
        ProxiedSetup setup;
        setup.boardArgs = c.boardArgs;
        setup.cliOptions = c.cliOptions;
        setup.leftOnLine.assign(frame.begin(), frame.begin() + long(c.sent));
        const testsupport::Bytes image = testsupport::Pattern(700, 28);
        const ProxiedLoad load = LoadWithSetup(image, setup);
        EXPECT_EQ(load.run.status, 0) << load.run.err;
        EXPECT_TRUE(load.flashExact);
        EXPECT_TRUE(load.sramUntouched) << "the half-sent frame was carried out";
    }
}

// The window's connect sends its handshake at once after opening the port, where
// romlift-cli's waits for a quiet line first: its idle pause is its own. (Through the proxy,
// so that the window's opening of its port cannot flush the half frame before the board took
// it.)
TEST(HalfSentFrame, TheWindowsConnectDoesNotCompleteIt)
{
    const testsupport::Bytes frame = FrameOfHandshakeBytes();
    testsupport::TempFolder dir;
    testsupport::BoardsimProcess board{
        dir,
        {"--image", FIRMWARE_IMAGE_LOADER_AGENT_PLAIN_ELF, "--sram-dump", dir.File("sram.bin")}};
    ASSERT_TRUE(board.linked()) << board.errors();
    faultproxy::FaultProxy proxy(board.link(), {}, {});
    std::string error;
    ASSERT_TRUE(proxy.start(dir.File("proxied"), &error)) << error;
    platform::PosixSerialSystem serials{CSerialComm::SETTINGS_PATH};
    platform::FakeDialogHost host;
    testsupport::RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
    dlg.OnInitDialog();
    dlg.m_serial.m_strPortName = dir.File("proxied");
    {
        testsupport::PtyClient earlier(board.link());
        earlier.send(testsupport::Bytes(frame.begin(), frame.end() - 1));
    }
    dlg.OnConnect();
    EXPECT_EQ(dlg.m_strStatusText.rfind("Connection to Target Successful !", 0), 0u)
        << dlg.m_strStatusText;
    dlg.OnDisconnect();
    proxy.stop();
    ASSERT_EQ(board.stop(SIGTERM), 0) << board.errors();
    EXPECT_EQ(testsupport::ReadBytes(dir.File("sram.bin"), 0, 0x01000000u),
              testsupport::Bytes(0x01000000u, 0x00))
        << "the half-sent frame was carried out";
}

}  // namespace
