// Benchmate when the board under test goes away in the middle of a test: testboard is killed
// after it has accepted the command and before its reply. The run ends with its FAILED text
// and the station keeps going: the next test fails at the heartbeat, and the panel still ends
// normally. A hung-up line reads as a silent one, so the reply read waits out its 480 empty
// reads; the read time-outs are cut to a fiftieth (22 ms a read) to keep that short.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/PosixSerial.h"
#include "platform/testing/QuickTimeouts.h"
#include "station/panel/EndSessionDlg.h"
#include "station/panel/PanelTemplate.h"
#include "station/tests/ScratchDirectory.h"
#include "station/tests/support/StationFixture.h"

namespace {

// testboard in this directory, killed on demand.
class KillableBoard {
public:
    KillableBoard(const std::string& dir, const std::string& script)
        : link_(dir + "/board"), script_(dir + "/script")
    {
        std::ofstream(script_) << script;
        pid_ = fork();
        if (pid_ == 0) {
            execl(TESTBOARD_EXE, TESTBOARD_EXE, "--link", link_.c_str(), "--script",
                  script_.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        struct stat st;
        for (int i = 0; i < 500 && ::stat(link_.c_str(), &st) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~KillableBoard() { Kill(); }
    void Kill()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string& Link() const { return link_; }

private:
    std::string link_, script_;
    pid_t pid_ = -1;
};

TEST(StationHangUp, BoardKilledMidTestFailsTheRunAndTheStationGoesOn)
{
    ScratchDirectory dir;
    KillableBoard board(dir.Path().string(), "* delay=5000\n");
    platform::QuickTimeouts serial{50, "./no-such-settings.ini"};  // a fiftieth of each time-out
    platform::FakeDialogHost host;
    RecordingShell shell;
    RecordingSleeper sleeper;
    std::vector<int> exits;
    CBoardTestApp app(serial, host, shell, sleeper, [&](int s) { exits.push_back(s); });
    app.OpenPort(board.Link());
    ASSERT_NE(app.Link().m_hComm, nullptr);
    CBoardTestDlg panel(app);
    panel.OnInitDialog();
    app.m_pMainWnd = &panel;

    // The board accepts the SRAM test at once and dies while it "runs" it.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        board.Kill();
    });
    const auto start = std::chrono::steady_clock::now();
    panel.Model().UserClick(kRowIds[2].start);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    killer.join();

    EXPECT_EQ(panel.Model().GetText(IDC_STATUS), "SRAM Test FAILED: No Response Received");
    EXPECT_LT(seconds, 480 * 0.022 + 5) << "the reply read must end after its empty reads";
    EXPECT_TRUE(exits.empty());

    // The station goes on: the next test meets the dead line and fails at the heartbeat.
    panel.Model().UserClick(kRowIds[3].start);
    EXPECT_EQ(panel.Model().GetText(IDC_STATUS),
              "FLASH Test FAILED: No Initial (Heartbeat) Response Received");
    // Two failed rows are in no report: Quit asks, and the tester ends the session.
    host.SetScript(IDD_END_SESSION, [](ui::DialogModel& q) { q.UserClick(ui::ID_OK); });
    panel.Model().UserCommand(ID_FILE_QUIT);
    EXPECT_EQ(host.modalRuns, std::vector<int>{IDD_END_SESSION});
    EXPECT_TRUE(panel.Model().Ended());
    EXPECT_TRUE(app.ClosePort());
}

}  // namespace
