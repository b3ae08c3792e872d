// Romlift with files that fight back: image files that cannot be read (at all, or from half
// way), images too large for the address space, and settings files full of junk or
// write-protected. Each gives a clear status line, the window stays usable, and no file of
// the user's is changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/testing/FakeDialogHost.h"
#include "platform/testing/FakeSerial.h"
#include "platform/testing/HostileSettings.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

using namespace romlift;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr const char* kPort = "Com1";

// An agent that answers every frame well: 'H' for the handshake, 'E' for an erase, 'W' for a
// block. `afterBlock` runs after each write-block frame with the number of blocks so far.
struct LoaderWithAgent : ::testing::Test {
    LoaderWithAgent()
    {
        serials.AddDevice(kPort);
        serials.Device(kPort).onWrite = [this](platform::FakeSerial::Line& line, const Bytes& f) {
            const uint8_t cmd = f.at(0);
            line.readResults.push_back({0x05, cmd == 'e' ? uint8_t('E') : cmd});
            if (cmd == 'W') {
                ++blocks;
                if (afterBlock) afterBlock(blocks);
            }
        };
    }
    void Connect()
    {
        dlg.OnInitDialog();
        UsePlainFrames(dlg);
        dlg.Model().UserClick(IDC_CONNECT);
        ASSERT_TRUE(dlg.m_bConnected) << dlg.m_strStatusText;
    }
    // Frames written after the handshake.
    size_t FramesAfterHandshake() { return serials.Device(kPort).writes.size() - 1; }
    void ExpectUsableAgain()
    {
        EXPECT_TRUE(dlg.Model().IsEnabled(IDC_LOAD_MEMORY));
        EXPECT_TRUE(dlg.Model().IsEnabled(IDC_ERASE_FLASH));
        EXPECT_FALSE(dlg.m_file.IsOpen());
    }

    WorkingFolder dir;
    platform::FakeSerial serials;
    platform::FakeDialogHost host;
    RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
    int blocks = 0;
    std::function<void(int)> afterBlock;
};

TEST_F(LoaderWithAgent, AnImageCutShortDuringTheLoadStopsItWithAReadFailure)
{
    Connect();
    const std::string path = dir.WriteFile("image.bin", CountingImage(1000));
    // Another program truncates the file while the second block is on the line.
    afterBlock = [&](int n) {
        if (n == 2) {
            ASSERT_EQ(::truncate(path.c_str(), 200), 0);
        }
    };
    dlg.m_strFilePath = path;
    dlg.OnLoadMemory();

    EXPECT_EQ(blocks, 2);  // the third block could not be read and was not sent as padding
    EXPECT_EQ(dlg.m_strStatusText, "File Read Failed: " + path);
    EXPECT_NE(dlg.m_strProgress, "Load 100% complete\n");
    ExpectUsableAgain();
}

// Reading an image shares it: a load runs while another program (a second loader, a
// verify) reads the same file, and only a program that holds it locked for writing keeps the
// load out, named in the reason.
TEST_F(LoaderWithAgent, AnImageIsSharedWithOtherReaders)
{
    Connect();
    const std::string path = dir.WriteFile("image.bin", CountingImage(300));
    CImageFile otherReader;
    ASSERT_TRUE(otherReader.Open(path)) << otherReader.OpenError();
    dlg.m_strFilePath = path;
    dlg.OnLoadMemory();
    EXPECT_EQ(dlg.m_strStatusText, "Write Verify Passed");
    EXPECT_EQ(blocks, 3);
    CImageFile secondReader;
    EXPECT_TRUE(secondReader.Open(path)) << secondReader.OpenError();
    otherReader.Close();
    secondReader.Close();

    const int writer = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    CImageFile refused;
    EXPECT_FALSE(refused.Open(path));
    EXPECT_EQ(refused.OpenError(),
              path + ": locked by another program (process " + std::to_string(getpid()) + ")");
    dlg.OnLoadMemory();
    EXPECT_EQ(dlg.m_strStatusText, "File Open Failed: " + path);
    EXPECT_EQ(blocks, 3);
    ::close(writer);
}

// Files the loader must refuse before anything goes on the line.
struct Refusal {
    const char* label;
    std::string (*make)(WorkingFolder& dir);  // gives the path to load
    const char* base;                         // load base address text
    const char* statusPrefix;                 // the path follows where the text ends in ": "
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

std::string Sparse(WorkingFolder& dir, off_t length)
{
    const std::string path = dir.WriteFile("sparse.bin", {});
    EXPECT_EQ(::truncate(path.c_str(), length), 0);
    return path;
}

class RefusedImages : public LoaderWithAgent, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedImages, NothingIsSentAndTheWindowStaysUsable)
{
    Connect();
    const std::string path = GetParam().make(dir);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    dlg.Model().SetText(IDC_BASE_ADDR, GetParam().base);
    dlg.m_strFilePath = path;

    dlg.OnLoadMemory();

    std::string expected = GetParam().statusPrefix;
    if (expected.size() >= 2 && expected.compare(expected.size() - 2, 2, ": ") == 0)
        expected += path;
    EXPECT_EQ(dlg.m_strStatusText, expected);
    EXPECT_EQ(FramesAfterHandshake(), 0u);
    ExpectUsableAgain();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedImages,
    ::testing::Values(
        Refusal{"ADirectory",
                [](WorkingFolder& d) {
                    ::mkdir("images", 0755);
                    return d.Path() + "/images";
                },
                "0", "File Open Failed: "},
        // Opening a named pipe for reading waits for a writer: it must not hang the window.
        Refusal{"ANamedPipe",
                [](WorkingFolder& d) {
                    ::mkfifo("pipe.bin", 0644);
                    return d.Path() + "/pipe.bin";
                },
                "0", "File Open Failed: "},
        Refusal{"ADevice", [](WorkingFolder&) { return std::string("/dev/zero"); }, "0",
                "File Open Failed: "},
        // A kernel file shows length 0 although reading it gives text.
        Refusal{"AProcFile", [](WorkingFolder&) { return std::string("/proc/self/status"); }, "0",
                "File Is Empty: Nothing Loaded."},
        Refusal{"FourGiBSparse", [](WorkingFolder& d) { return Sparse(d, off_t(1) << 32); }, "0",
                "Image Runs Past Address FFFFFFFF: Nothing Loaded."},
        Refusal{"JustUnderFourGiBAboveBase0x100",
                [](WorkingFolder& d) { return Sparse(d, (off_t(1) << 32) - 0x80); }, "100",
                "Image Runs Past Address FFFFFFFF: Nothing Loaded."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

// Settings files the user may have: whatever is in them, the window starts with the default
// port, connects, and the file keeps all it held.
using platform::SettingsCase;

class OddSettings : public LoaderWithAgent, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(OddSettings, DefaultPortConnectsAndTheFileKeepsItsContents)
{
    std::ofstream(CSerialComm::SETTINGS_PATH, std::ios::binary) << GetParam().contents;
    Connect();
    EXPECT_EQ(dlg.m_serial.m_strPortName, "Com1");
    EXPECT_EQ(dlg.Model().Selection(IDC_PORT_LIST), 0);

    const std::string now = dir.ReadFile(CSerialComm::SETTINGS_PATH);
    EXPECT_EQ(now.compare(0, GetParam().contents.size(), GetParam().contents), 0)
        << "the old contents are no longer all there";
    EXPECT_EQ(now.substr(GetParam().contents.size()), "[Serial]\nSerPort=Com1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, OddSettings,
    ::testing::Values(SettingsCase{"BinaryJunk", platform::JunkSettingsText(12345)},
                      SettingsCase{"NoSectionHeader", "SerPort=COM4\nPorts=1\n"},
                      SettingsCase{"EnormousLine",
                                   "[Other]\nKey=" + std::string(16 << 20, 'A') + "\n"}),
    [](const ::testing::TestParamInfo<SettingsCase>& info) {
        return std::string(info.param.label);
    });

TEST_F(LoaderWithAgent, AReadOnlySettingsFileIsReadButNotChanged)
{
    const std::string contents = "[Serial]\nSerPort=COM3\n";
    std::ofstream(CSerialComm::SETTINGS_PATH) << contents;
    ASSERT_EQ(::chmod(CSerialComm::SETTINGS_PATH, 0444), 0);
    serials.AddDevice("Com2");
    serials.Device("Com2").onWrite = serials.Device(kPort).onWrite;
    dlg.OnInitDialog();
    UsePlainFrames(dlg);
    dlg.Model().UserSelect(IDC_PORT_LIST, 1);  // the operator picks COM2
    dlg.Model().UserClick(IDC_CONNECT);
    ASSERT_EQ(dlg.m_serial.m_strPortName, "Com2");

    EXPECT_TRUE(dlg.m_bConnected) << dlg.m_strStatusText;
    EXPECT_EQ(dir.ReadFile(CSerialComm::SETTINGS_PATH), contents);
    struct stat st {};
    ASSERT_EQ(::stat(CSerialComm::SETTINGS_PATH, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

}  // namespace
