// The loader operations against a scripted agent on a real pseudo-terminal pair: frames byte
// for byte, progress, status texts and the failure paths that involve a live line.
#include <gtest/gtest.h>

#include <ostream>

#include <numeric>

#include "platform/PosixSerial.h"
#include "platform/Profile.h"
#include "platform/testing/FakeDialogHost.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/PtyAgent.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using namespace romlift;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

uint32_t Be32(const Bytes& f, size_t at)
{
    return (uint32_t(f[at]) << 24) | (uint32_t(f[at + 1]) << 16) | (uint32_t(f[at + 2]) << 8) |
           f[at + 3];
}

class LoaderOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        dlg.Model().AttachView(&view);
        dlg.m_serial.m_strPortName = agent.DevicePath();
        UsePlainFrames(dlg);
    }

    void Connect()
    {
        dlg.OnConnect();
        ASSERT_TRUE(dlg.m_bConnected) << dlg.m_strStatusText;
        view = RecordingView();  // what the test's own operations show from here on
    }

    // Chooses the image file and base address as the window would, then loads.
    void Load(const Bytes& image, int32_t flash, const std::string& base)
    {
        dlg.m_strFilePath = dir.WriteFile("image.bin", image);
        dlg.m_bFlash = flash;
        dlg.Model().SetText(IDC_BASE_ADDR, base);
        dlg.OnLoadMemory();
    }

    void Erase(bool sectors, const std::string& base, const std::string& upper = "0")
    {
        dlg.m_bEraseSectors = sectors ? 1 : 0;
        dlg.Model().SetText(IDC_ERASE_BASE, base);
        dlg.Model().SetText(IDC_ERASE_UPPER, upper);
        dlg.OnEraseFlash();
    }

    // Positions of the progress bar from the load's own "0" on.
    std::vector<int> LoadPositions() const
    {
        std::vector<int> p = view.positions;
        // Erase 0, then the erase progress, then load 0: the last 0 before the blocks.
        auto last0 = std::find(p.rbegin(), p.rend(), 0);
        return std::vector<int>(last0.base() - 1, p.end());
    }

    WorkingFolder dir;
    PtyAgent agent;
    platform::PosixSerialSystem serials{CSerialComm::SETTINGS_PATH};
    platform::FakeDialogHost host;
    RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
    RecordingView view;
};

TEST_F(LoaderOverPty, ConnectSendsHandshakeAndStoresThePortName)
{
    Connect();
    EXPECT_EQ(agent.Frames(), (std::vector<Bytes>{{'H'}}));
    EXPECT_EQ(dlg.m_strStatusText, "Connection to Target Successful !");
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_LOAD_MEMORY));
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_ERASE_FLASH));
    EXPECT_EQ(platform::GetProfileString("Serial", "SerPort", "", 4096, "./Romlift.ini"),
              agent.DevicePath());
}

TEST_F(LoaderOverPty, EntireChipEraseFromBaseZero)
{
    Connect();
    agent.Override(1, Concat(PtyAgent::Record('e', 0, 0x01000000, 0x00400000), {0x05, 'E'}));
    Erase(false, "0");
    ASSERT_EQ(agent.Frames().size(), 2u);
    EXPECT_EQ(agent.Frames()[1], (Bytes{0x65, 0x2A, 0, 0, 0, 0, 0x01, 0, 0, 0, 0x2B}));
    EXPECT_EQ(view.positions, (std::vector<int>{0, 25, 100}));
    EXPECT_EQ(view.progressTexts,
              (std::vector<std::string>{"Erase 0% complete\n", "Erase 25% complete\n",
                                        "Erase 100% complete\n"}));
    EXPECT_EQ(dlg.m_strStatusText, "Erase Complete and Successful");
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_ERASE_FLASH));
}

TEST_F(LoaderOverPty, PercentagesOfTheWholeAddressSpaceAreExact)
{
    Connect();
    agent.Override(1, Concat(PtyAgent::Record('e', 0, 0xFFFFFFFF, 0xC0000000), {0x05, 'E'}));
    Erase(true, "0", "FFFFFFFF");
    EXPECT_EQ(view.positions, (std::vector<int>{0, 75, 100}));
}

struct LoadCase {
    const char* name;
    size_t length;
    int32_t flash;
    uint32_t base;
    std::vector<int> loadPositions;  // from the load's 0 on, the closing 100 included
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadImage : public LoaderOverPty, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadImage, SendsEraseThenBlocksOfTheImage)
{
    const LoadCase& c = GetParam();
    Connect();
    const Bytes image = CountingImage(c.length);
    char base[16];
    std::snprintf(base, sizeof base, "%X", c.base);
    Load(image, c.flash, base);

    const auto frames = agent.Frames();
    const size_t blocks = (c.length + 127) / 128;
    ASSERT_EQ(frames.size(), 2 + blocks) << dlg.m_strStatusText;

    const Bytes& erase = frames[1];
    ASSERT_EQ(erase.size(), 11u);
    EXPECT_EQ(erase[0], 'e');
    EXPECT_EQ(erase[1], c.flash ? 0x2A : 0x0A);
    EXPECT_EQ(Be32(erase, 2), c.base);
    EXPECT_EQ(Be32(erase, 6), c.base + c.length);
    EXPECT_EQ(erase[10], uint8_t(std::accumulate(erase.begin() + 1, erase.begin() + 10, 0)));

    const uint8_t pad = c.flash ? 0xFF : 0x00;
    for (size_t b = 0; b < blocks; ++b) {
        const Bytes& f = frames[2 + b];
        ASSERT_EQ(f.size(), 135u);
        EXPECT_EQ(f[0], 'W');
        EXPECT_EQ(f[1], c.flash ? 0x3E : 0x1E);
        EXPECT_EQ(Be32(f, 2), c.base + 128 * b);
        EXPECT_EQ(f[134], uint8_t(std::accumulate(f.begin() + 1, f.begin() + 134, 0)));
        Bytes expected(128, pad);
        for (size_t i = 0; i < 128 && 128 * b + i < c.length; ++i) expected[i] = image[128 * b + i];
        EXPECT_EQ(BlockOfFrame(f), expected) << "block " << b;
    }
    EXPECT_EQ(LoadPositions(), c.loadPositions);
    EXPECT_EQ(dlg.m_strStatusText, "Write Verify Passed");
    EXPECT_EQ(dlg.m_strProgress, "Load 100% complete\n");
    EXPECT_FALSE(dlg.m_file.IsOpen());
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_LOAD_MEMORY));
}

INSTANTIATE_TEST_SUITE_P(
    Images, LoadImage,
    ::testing::Values(LoadCase{"Flash300At1000", 300, 1, 0x1000, {0, 42, 85, 100, 100}},
                      LoadCase{"Sram256", 256, 0, 0x10000000, {0, 50, 100, 100}},
                      LoadCase{"OneBlock", 128, 1, 0, {0, 100, 100}},
                      // Ends at the last byte of flash, its last block there whole.
                      LoadCase{"EndsAtTopOfFlash", 255, 1, 0xFFFF00, {0, 50, 100, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderOverPty, TwoByteImagePayloadBySelectedMemory)
{
    Connect();
    Load({0xAB, 0xCD}, 0, "10000000");
    Load({0xAB, 0xCD}, 1, "0");
    const auto frames = agent.Frames();
    ASSERT_EQ(frames.size(), 5u);
    Bytes sram(128, 0x00), flash(128, 0xFF);
    sram[2] = flash[2] = 0xCD;
    sram[3] = flash[3] = 0xAB;
    EXPECT_EQ(Bytes(frames[2].begin() + 6, frames[2].begin() + 134), sram);
    EXPECT_EQ(Bytes(frames[4].begin() + 6, frames[4].begin() + 134), flash);
}

TEST_F(LoaderOverPty, HandshakeWithOtherStatusLeavesPortOpenAndWritesNoSettings)
{
    agent.Override(0, {0x05, 'E'});
    dlg.OnConnect();
    EXPECT_EQ(view.statusTexts,
              (std::vector<std::string>{"Erase Complete and Successful",
                                        "Connection to Target Failed - Unexpected Response!"}));
    EXPECT_FALSE(dlg.m_bConnected);
    EXPECT_NE(dlg.m_serial.m_hPort, nullptr);
    EXPECT_FALSE(platform::FileExists("./Romlift.ini"));
}

TEST_F(LoaderOverPty, NackToHandshake)
{
    agent.Override(0, {0xA1});
    dlg.OnConnect();
    EXPECT_EQ(view.statusTexts, (std::vector<std::string>{"Response NACK"}));
    EXPECT_FALSE(dlg.m_bConnected);
}

TEST_F(LoaderOverPty, NackToThirdBlockStopsTheLoad)
{
    Connect();
    agent.Override(4, {0xA1});  // H, e, W, W, W
    Load(CountingImage(300), 1, "1000");
    EXPECT_EQ(agent.Frames().size(), 5u);
    EXPECT_EQ(dlg.m_strStatusText, "Response NACK");
    EXPECT_EQ(dlg.m_strProgress, "Load 85% complete\n");
    EXPECT_FALSE(dlg.m_file.IsOpen());
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_LOAD_MEMORY));
    EXPECT_TRUE(dlg.m_bConnected);
}

TEST_F(LoaderOverPty, FailedEraseSkipsTheLoad)
{
    Connect();
    agent.Override(1, {0x05, 'F'});
    Load(CountingImage(300), 1, "1000");
    EXPECT_EQ(agent.Frames().size(), 2u);
    EXPECT_EQ(dlg.m_strStatusText, "Erase Incomplete...Failed !");
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_LOAD_MEMORY));
}

// A block that fails verification ends the load with its record in the status line; the
// record's bytes leave the line, so the next operation reads its own answers.
TEST_F(LoaderOverPty, VerifyFailureEndsTheLoadAndReportsTheRecord)
{
    Connect();
    agent.Override(3, PtyAgent::Record('x', 0x1084, 0x87868584, 0xFFFFFFFF));
    Load(CountingImage(300), 1, "1000");
    EXPECT_EQ(agent.Frames().size(), 4u);  // the third block is not sent
    EXPECT_EQ(dlg.m_strStatusText,
              "Write Verify Failed ! at 0x00001084: expected 0x87868584, found 0xFFFFFFFF");
    EXPECT_EQ(LoadPositions(), (std::vector<int>{0, 42}));
    EXPECT_EQ(dlg.m_strProgress, "Load 42% complete\n");
    EXPECT_FALSE(dlg.m_file.IsOpen());

    Erase(true, "0", "40000");
    EXPECT_EQ(dlg.m_strStatusText, "Erase Complete and Successful");
}

TEST_F(LoaderOverPty, SecondConnectOnTheOpenPortRepeatsTheHandshakeOnIt)
{
    Connect();
    platform::SerialPort* first = dlg.m_serial.m_hPort.get();
    dlg.OnConnect();
    EXPECT_TRUE(host.messages.empty()) << "the port is not opened a second time";
    EXPECT_EQ(dlg.m_strStatusText, "Connection to Target Successful !");
    EXPECT_EQ(dlg.m_serial.m_hPort.get(), first);
    EXPECT_TRUE(dlg.m_bConnected);
    const auto frames = agent.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1], std::vector<uint8_t>{'H'});

    Load({0xAB, 0xCD}, 1, "0");
    EXPECT_EQ(dlg.m_strStatusText, "Write Verify Passed");
}

TEST_F(LoaderOverPty, ConnectToAnotherPortReleasesTheFirst)
{
    Connect();
    PtyAgent other;
    dlg.m_serial.m_strPortName = other.DevicePath();
    dlg.OnConnect();
    ASSERT_TRUE(dlg.m_bConnected);
    EXPECT_EQ(other.Frames().size(), 1u);
    // The first device is free again for anyone.
    platform::PosixSerialSystem elsewhere{"./none.ini"};
    EXPECT_NE(elsewhere.Open(agent.DevicePath(), nullptr), nullptr);
}

// A connect that fails leaves the window honestly disconnected: nothing can act on the board
// still open behind it.
TEST_F(LoaderOverPty, AFailedConnectToAnotherPortLeavesTheWindowDisconnected)
{
    struct Case {
        const char* name;
        bool otherExists;   // a second agent answers at the other port
        Bytes otherAnswer;  // its answer to the handshake
        const char* status;
        bool firstReleased;  // the first board's port is free again
    };
    const Case cases[] = {
        {"PortWouldNotOpen", false, {}, "Connection to Target Failed !", true},
        {"UnexpectedAnswer",
         true,
         {0x05, 'E'},
         "Connection to Target Failed - Unexpected Response!",
         true},
        {"Nack", true, {0xA1}, "Response NACK", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.m_serial.m_strPortName = agent.DevicePath();
        Connect();
        PtyAgent other;
        if (!c.otherAnswer.empty()) other.Override(0, c.otherAnswer);
        dlg.m_serial.m_strPortName = c.otherExists ? other.DevicePath() : dir.Path() + "/none";
        dlg.OnConnect();
        EXPECT_EQ(dlg.m_strStatusText, c.status);
        EXPECT_FALSE(dlg.m_bConnected);
        for (int id : {IDC_LOAD_MEMORY, IDC_ERASE_FLASH, IDC_SELECT_FILE, IDC_BASE_ADDR})
            EXPECT_FALSE(dlg.Model().IsEnabled(id)) << id;
        EXPECT_TRUE(dlg.Model().IsEnabled(IDC_CONNECT));
        platform::PosixSerialSystem elsewhere{"./none.ini"};
        EXPECT_EQ(elsewhere.Open(agent.DevicePath(), nullptr) != nullptr, c.firstReleased);
        // A second Connect on the port that answered badly tries the handshake there again.
        if (c.otherExists) {
            dlg.OnConnect();
            EXPECT_EQ(dlg.m_strStatusText, "Connection to Target Successful !");
            EXPECT_EQ(other.Frames().size(), 2u);
        }
        dlg.OnDisconnect();
        host.messages.clear();
    }
}

struct RefusedCase {
    const char* name;
    size_t imageLength;  // the image of a load
    const char* base;
    bool erase;  // an entire-chip erase from base instead of a load
    const char* status;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedOperation : public LoaderOverPty, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedOperation, SendsNothing)
{
    const RefusedCase& c = GetParam();
    Connect();
    if (c.erase)
        Erase(false, c.base);
    else
        Load(CountingImage(c.imageLength), 1, c.base);
    EXPECT_EQ(agent.Frames().size(), 1u);
    EXPECT_EQ(dlg.m_strStatusText, c.status);
    EXPECT_FALSE(dlg.m_file.IsOpen());
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_LOAD_MEMORY));
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_ERASE_FLASH));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOperation,
    ::testing::Values(RefusedCase{"EmptyImage", 0, "1000", false, "File Is Empty: Nothing Loaded."},
                      RefusedCase{
                          "BaseNotAMultipleOf4", 300, "1002", false,
                          "Base Address Must Be a Multiple of 4: Nothing Erased or Loaded."},
                      RefusedCase{"ImagePastTop", 257, "FFFFFF00", false,
                                  "Image Runs Past Address FFFFFFFF: Nothing Loaded."},
                      RefusedCase{"ImageEndingAtTopPlusOne", 256, "FFFFFF00", false,
                                  "Image Runs Past Address FFFFFFFF: Nothing Loaded."},
                      // Where the agent's memories are not: refused before the erase.
                      RefusedCase{"ImageEndingAtTopOfAddressSpace", 255, "FFFFFF00", false,
                                  "Image Lies Outside Flash (00000000..00FFFFFF): Nothing Loaded."},
                      RefusedCase{"ImagePastTheEndOfFlash", 16, "FFFFF8", false,
                                  "Image Lies Outside Flash (00000000..00FFFFFF): Nothing Loaded."},
                      RefusedCase{"ChipErasePastTop", 0, "FF000000", true,
                                  "Erase Runs Past Address FFFFFFFF: Nothing Erased."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoaderOverPty, OperationsRefusedBeforeAnythingIsSent)
{
    Connect();
    Erase(true, "2000", "2000");
    EXPECT_EQ(dlg.m_strStatusText, "End Address must be >= Base Address");

    dlg.m_strFilePath.clear();
    dlg.OnLoadMemory();
    EXPECT_EQ(dlg.m_strStatusText, "File Open Failed: No File Selected.");

    dlg.m_strFilePath = dir.Path() + "/missing.bin";
    dlg.OnLoadMemory();
    EXPECT_EQ(dlg.m_strStatusText, "File Open Failed: " + dir.Path() + "/missing.bin");

    EXPECT_EQ(agent.Frames().size(), 1u);
    EXPECT_EQ(dlg.m_strStatusText, view.statusTexts.back());  // each one was shown
}

}  // namespace
