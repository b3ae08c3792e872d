// Benchmate when the board under test goes away in the middle of a test: testboard is killed
// after it has accepted the command and before its reply. The run ends with its FAILED text
// and the station keeps going: the next test fails at the heartbeat, and the panel still ends
// normally. A hung-up line reads as a silent one, so the reply read waits out its 480 empty
// reads; the read time-outs are cut to a fiftieth (22 ms a read) to keep that short.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/PosixSerial.h"
#include "platform/testing/QuickTimeouts.h"
#include "station/panel/EndSessionDlg.h"
#include "station/panel/PanelTemplate.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TestBoardProcess.h"
#include "testsupport/Wait.h"

using namespace testsupport;

namespace {

// Nothing waits unread at the station's end of the line.
bool NothingWaiting(const std::string& link)
{
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int waiting = -1;
    const bool asked = ioctl(fd, FIONREAD, &waiting) == 0;
    close(fd);
    return asked && waiting == 0;
}

TEST(StationHangUp, BoardKilledMidTestFailsTheRunAndTheStationGoesOn)
{
    WorkingFolder dir;
    TestBoardProcess board(TESTBOARD_PROGRAM, "* delay=5000\n", {"--verbose"});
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

    // The board accepts the SRAM test at once and dies while it "runs" it: once it has taken
    // the command and the station has read its heartbeat (a hang-up drops what is unread).
    bool accepted = false;
    std::thread killer([&] {
        accepted =
            WaitUntil([&] { return board.Errors().find("-> heartbeat") != std::string::npos; }) &&
            WaitUntil([&] { return NothingWaiting(board.Link()); });
        board.Kill();
    });
    const auto start = std::chrono::steady_clock::now();
    panel.Model().UserClick(kRowIds[2].start);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    killer.join();
    ASSERT_TRUE(accepted) << "the board never took the command, or its heartbeat stayed unread: "
                          << board.Errors();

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
