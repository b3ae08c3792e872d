// Romlift when the board goes away: boardsim is killed in the middle of an erase and of a
// load (its pseudo-terminal hangs up). The operation ends with "Target Not Responding !"
// within the receive time-out, the controls are unlocked, and after a new board comes up on
// the same link a disconnect and connect work again.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/PosixSerial.h"
#include "platform/testing/FakeDialogHost.h"
#include "testsupport/BoardsimProcess.h"
#include "testsupport/LoaderFixture.h"
#include "testsupport/RecordingShell.h"

using namespace testsupport;
using namespace romlift;

namespace {

// Kills the board the first time the progress bar moves past 0 with the given progress text.
class KillOnProgress : public ui::DialogView {
public:
    KillOnProgress(const ui::DialogModel& model, std::function<void()> kill, std::string prefix)
        : model_(model), kill_(std::move(kill)), prefix_(std::move(prefix))
    {}
    void ControlChanged(const ui::Control& c) override
    {
        if (done_ || c.tmpl.id != IDC_PROGRESS || c.position <= 0) return;
        if (model_.GetText(IDC_PROGRESS_TEXT).rfind(prefix_, 0) != 0) return;
        done_ = true;
        kill_();
    }
    void Flush() override {}
    bool done_ = false;

private:
    const ui::DialogModel& model_;
    std::function<void()> kill_;
    std::string prefix_;
};

struct Case {
    const char* label;
    const char* progressPrefix;
    void (*start)(CRomliftDlg& dlg, WorkingFolder& work);
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class LoaderHangUp : public ::testing::TestWithParam<Case> {};

TEST_P(LoaderHangUp, EndsNotRespondingUnlocksAndConnectsAgain)
{
    TempFolder dir;
    std::optional<BoardsimProcess> board;
    board.emplace(dir, std::vector<std::string>{"--flash", dir.File("flash.bin")});
    ASSERT_TRUE(board->linked()) << board->errors();
    WorkingFolder work;
    platform::PosixSerialSystem serials{CSerialComm::SETTINGS_PATH};
    platform::FakeDialogHost host;
    RecordingShell shell;
    CRomliftDlg dlg{host, serials, shell};
    dlg.OnInitDialog();
    dlg.m_serial.m_strPortName = board->link();
    dlg.OnConnect();
    ASSERT_TRUE(dlg.m_bConnected) << dlg.m_strStatusText;

    KillOnProgress killer(
        dlg.Model(), [&] { board->stop(SIGKILL); }, GetParam().progressPrefix);
    dlg.Model().AttachView(&killer);
    const auto start = std::chrono::steady_clock::now();
    GetParam().start(dlg, work);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    dlg.Model().AttachView(nullptr);

    ASSERT_TRUE(killer.done_) << "the board was not killed: " << dlg.m_strStatusText;
    EXPECT_EQ(dlg.m_strStatusText, "Target Not Responding !");
    EXPECT_LT(seconds, 2.5) << "101 reads of 20 ms is the longest an answer is waited for";
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_LOAD_MEMORY));
    EXPECT_TRUE(dlg.Model().IsEnabled(IDC_ERASE_FLASH));
    EXPECT_FALSE(dlg.m_file.IsOpen());

    // A new board on the same link: disconnect, connect, load.
    board.emplace(dir, std::vector<std::string>{"--flash", dir.File("flash.bin")});
    ASSERT_TRUE(board->linked()) << board->errors();
    dlg.Model().UserClick(IDC_DISCONNECT);
    EXPECT_FALSE(dlg.m_bConnected);
    dlg.OnConnect();
    EXPECT_EQ(dlg.m_strStatusText, "Connection to Target Successful !");
    dlg.m_strFilePath = work.WriteFile("small.bin", CountingImage(300));
    dlg.OnLoadMemory();
    EXPECT_EQ(dlg.m_strStatusText, "Write Verify Passed");
}

INSTANTIATE_TEST_SUITE_P(Killed, LoaderHangUp,
                         ::testing::Values(Case{"MidErase", "Erase",
                                                [](CRomliftDlg& dlg, WorkingFolder&) {
                                                    dlg.m_bEraseSectors =
                                                        0;  // the whole 16 MiB, 64 steps
                                                    dlg.Model().SetText(IDC_ERASE_BASE, "0");
                                                    dlg.OnEraseFlash();
                                                }},
                                           Case{"MidLoad", "Load",
                                                [](CRomliftDlg& dlg, WorkingFolder& work) {
                                                    dlg.m_strFilePath = work.WriteFile(
                                                        "image.bin", CountingImage(0x10000));
                                                    dlg.Model().SetText(IDC_BASE_ADDR, "0");
                                                    dlg.OnLoadMemory();
                                                }}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
