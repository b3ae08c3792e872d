// The whole road through the window's handlers against the real loader agent in boardsim on
// a pseudo-terminal: connect, load the analog test image into flash and SRAM, erase sectors,
// a board that freezes mid-load, a base the agent cannot take, a stored device path, and the
// port released when the window goes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "firmware/generated/FirmwareImages.h"
#include "platform/PosixSerial.h"
#include "platform/Profile.h"
#include "platform/testing/FakeDialogHost.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/Files.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"

using namespace testsupport;

using namespace romlift;
using Bytes = std::vector<uint8_t>;

namespace {

class WindowOnBoardsim : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.linked()) << "boardsim did not start; is it built?";
        sample = ReadBytes(FIRMWARE_IMAGE_ANALOG_TEST_BIN);
        ASSERT_FALSE(sample.empty()) << "the analog test image is not built";
        ASSERT_TRUE(platform::WriteProfileString("Ports", "COM1", board.link(), "./Romlift.ini"));
        dlg = std::make_unique<CRomliftDlg>(host, serials, shell);
        dlg->OnInitDialog();
    }
    ui::DialogModel& M() { return dlg->Model(); }

    void Load(const std::string& base)
    {
        host.QueueFileAnswer(dir.WriteFile("sample.bin", sample));
        M().UserClick(IDC_SELECT_FILE);
        M().UserType(IDC_BASE_ADDR, base);
        M().UserClick(IDC_LOAD_MEMORY);
    }

    WorkingFolder dir;
    BoardsimProcess board{dir,
                          {"--flash", dir.File("flash.img"), "--sram-dump", dir.File("sram.img")}};
    Bytes sample;
    platform::PosixSerialSystem serials{CSerialComm::SETTINGS_PATH};
    platform::FakeDialogHost host;  // answers the file picker
    RecordingShell shell;
    std::unique_ptr<CRomliftDlg> dlg;
};

// [Serial] Baud of Romlift.ini: the window's line runs at that speed with checked frames, the
// load ends on the region checksum, and Disconnect puts the agent back to plain 57600.
TEST_F(WindowOnBoardsim, TheLineSpeedFromTheSettingsFile)
{
    ASSERT_TRUE(platform::WriteProfileString("Serial", "Baud", "460800", "./Romlift.ini"));
    dlg = std::make_unique<CRomliftDlg>(host, serials, shell);
    dlg->OnInitDialog();
    M().UserClick(IDC_CONNECT);
    ASSERT_EQ(M().GetText(IDC_STATUS), "Connection to Target Successful !");
    EXPECT_EQ(M().GetText(IDC_PROGRESS_TEXT), "Line Checked (CRC-16), 460800 baud, " +
                                                  std::to_string(dlg->Line().windowFrames) +
                                                  " frames ahead");
    EXPECT_GT(dlg->Line().windowFrames, 1u);
    EXPECT_EQ(dlg->Line().baud, 460800u);
    EXPECT_TRUE(dlg->Line().checked);

    Load("100");
    EXPECT_EQ(M().GetText(IDC_STATUS), "Write Verify Passed");
    EXPECT_EQ(M().GetText(IDC_PROGRESS_TEXT), "Load 100% complete\n");
    M().UserClick(IDC_DISCONNECT);
    EXPECT_EQ(dlg->Line().baud, 57600u);

    // A connect that asks for nothing finds the agent at plain 57600 at once.
    UsePlainFrames(*dlg);
    M().UserClick(IDC_CONNECT);
    EXPECT_EQ(M().GetText(IDC_STATUS), "Connection to Target Successful !");
    M().UserClick(IDC_DISCONNECT);
    board.stop();
    EXPECT_EQ(ReadBytes(dir.File("flash.img"), 0x100, sample.size()), sample);
}

TEST_F(WindowOnBoardsim, ConnectLoadIntoFlashAndSramThenEraseSectors)
{
    M().UserClick(IDC_CONNECT);
    ASSERT_EQ(M().GetText(IDC_STATUS), "Connection to Target Successful !");
    EXPECT_EQ(platform::GetProfileString("Serial", "SerPort", "", 10, "./Romlift.ini"), "Com1");

    Load("100");  // flash at 0x100
    EXPECT_EQ(M().GetText(IDC_STATUS), "Write Verify Passed");
    EXPECT_EQ(M().GetText(IDC_PROGRESS_TEXT), "Load 100% complete\n");
    EXPECT_EQ(M().Position(IDC_PROGRESS), 100);
    EXPECT_TRUE(M().IsEnabled(IDC_LOAD_MEMORY));

    M().UserClick(IDC_RADIO_SRAM);
    Load("10000200");
    EXPECT_EQ(M().GetText(IDC_STATUS), "Write Verify Passed");
    EXPECT_EQ(M().GetText(IDC_PROGRESS_TEXT), "Load 100% complete\n");

    // Erase the first 256 KiB sector of flash again.
    M().UserClick(IDC_RADIO_FLASH);
    M().UserClick(IDC_RADIO_ERASE_SECTORS);
    M().UserType(IDC_ERASE_BASE, "0");
    M().UserType(IDC_ERASE_UPPER, "40000");
    const Bytes flashBeforeErase = ReadBytes(dir.File("flash.img"), 0x100, sample.size());
    M().UserClick(IDC_ERASE_FLASH);
    EXPECT_EQ(M().GetText(IDC_STATUS), "Erase Complete and Successful");
    EXPECT_EQ(M().GetText(IDC_PROGRESS_TEXT), "Erase 100% complete\n");

    M().UserClick(IDC_DISCONNECT);
    board.stop();  // writes the SRAM out
    EXPECT_EQ(flashBeforeErase, sample) << "the flash held the image after the load";
    EXPECT_EQ(ReadBytes(dir.File("flash.img"), 0x100, sample.size()), Bytes(sample.size(), 0xFF));
    EXPECT_EQ(ReadBytes(dir.File("sram.img"), 0x200, sample.size()), sample);
}

// Freezes the board once the load's progress reaches a share.
class FreezeAt : public ui::DialogView {
public:
    FreezeAt(BoardsimProcess& board, int percent) : board_(board), percent_(percent) {}
    void ControlChanged(const ui::Control& c) override
    {
        if (c.tmpl.id == IDC_PROGRESS_TEXT && c.text.rfind("Load ", 0) == 0 && !frozen &&
            std::atoi(c.text.c_str() + 5) >= percent_) {
            board_.freeze();
            frozen = true;
            frozenAt = c.text;
            when = std::chrono::steady_clock::now();
        }
    }
    void Flush() override {}
    bool frozen = false;
    std::string frozenAt;                        // the progress text the board stopped at
    std::chrono::steady_clock::time_point when;  // the board stopped

private:
    BoardsimProcess& board_;
    int percent_;
};

TEST_F(WindowOnBoardsim, ABoardThatStopsAnsweringMidLoadEndsTheLoadAndUnlocksTheWindow)
{
    M().UserClick(IDC_CONNECT);
    ASSERT_TRUE(dlg->m_bConnected);
    sample = CountingImage(16 * 1024);
    FreezeAt freeze(board, 25);
    M().AttachView(&freeze);

    Load("0");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - freeze.when).count();

    ASSERT_TRUE(freeze.frozen);
    EXPECT_EQ(M().GetText(IDC_STATUS), "Target Not Responding !")
        << "frozen at " << freeze.frozenAt;
    // One receive time-out (101 reads of 20 ms) from the board's stop, not a time-out per
    // block left or per retry.
    EXPECT_LT(seconds, 5.0);
    const int stoppedAt = M().Position(IDC_PROGRESS);
    EXPECT_GE(stoppedAt, 25);
    EXPECT_LT(stoppedAt, 100);
    for (int id : {IDC_LOAD_MEMORY, IDC_SELECT_FILE, IDC_BASE_ADDR, IDC_ERASE_FLASH})
        EXPECT_TRUE(M().IsEnabled(id)) << id;
    EXPECT_TRUE(dlg->m_bConnected) << "the connection flag stays";
    M().AttachView(nullptr);
}

TEST_F(WindowOnBoardsim, ABaseThatIsNotAMultipleOf4LeavesTheFlashUntouched)
{
    M().UserClick(IDC_CONNECT);
    ASSERT_TRUE(dlg->m_bConnected);
    Load("1000");
    ASSERT_EQ(M().GetText(IDC_STATUS), "Write Verify Passed");
    const Bytes flashBefore = ReadBytes(dir.File("flash.img"));

    Load("1002");
    EXPECT_EQ(M().GetText(IDC_STATUS),
              "Base Address Must Be a Multiple of 4: Nothing Erased or Loaded.");
    EXPECT_TRUE(M().IsEnabled(IDC_LOAD_MEMORY));
    // The board is still there and nothing reached it: a connect finds it, its flash is as it was.
    M().UserClick(IDC_CONNECT);
    EXPECT_EQ(M().GetText(IDC_STATUS), "Connection to Target Successful !");
    board.stop();
    EXPECT_EQ(ReadBytes(dir.File("flash.img")), flashBefore);
    EXPECT_EQ(ReadBytes(dir.File("flash.img"), 0x1000, sample.size()), sample);
}

TEST_F(WindowOnBoardsim, AStoredDevicePathIsOpenedWhole)
{
    // 12 characters, as /dev/ttyUSB0: more than the 9 a short settings buffer would keep.
    const std::string path = "./board-uart";
    ASSERT_EQ(path.size(), 12u);
    ASSERT_EQ(symlink(board.link().c_str(), path.c_str()), 0);
    ASSERT_TRUE(platform::WriteProfileString("Serial", "SerPort", path, "./Romlift.ini"));
    dlg = std::make_unique<CRomliftDlg>(host, serials, shell);
    dlg->OnInitDialog();
    EXPECT_EQ(dlg->m_serial.m_strPortName, path);
    M().UserClick(IDC_CONNECT);
    EXPECT_EQ(M().GetText(IDC_STATUS), "Connection to Target Successful !");
    EXPECT_EQ(platform::GetProfileString("Serial", "SerPort", "", 4097, "./Romlift.ini"), path);
}

TEST_F(WindowOnBoardsim, ThePortIsHeldWhileConnectedAndReleasedWithTheWindow)
{
    M().UserClick(IDC_CONNECT);
    ASSERT_TRUE(dlg->m_bConnected);
    EXPECT_EQ(serials.Open("COM1", nullptr), nullptr) << "held exclusively";
    dlg.reset();  // the window closes
    EXPECT_NE(serials.Open("COM1", nullptr), nullptr);
}

}  // namespace
