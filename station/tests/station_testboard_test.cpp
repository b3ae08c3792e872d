// The station against the simulated test board over a real pseudo-terminal.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/PosixSerial.h"
#include "station/panel/TestInfoDlg.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TestBoardProcess.h"
#include "testsupport/Wait.h"

using namespace testsupport;

namespace {

struct OverPty {
    explicit OverPty(const std::string& script)
        : board(TESTBOARD_PROGRAM, script), serial("./no-such-settings.ini"),
          app(serial, host, shell, sleeper, [this](int status) { exitStatuses.push_back(status); })
    {}
    TestBoardProcess board;
    platform::PosixSerialSystem serial;
    platform::FakeDialogHost host;
    RecordingShell shell;
    RecordingSleeper sleeper;
    std::vector<int> exitStatuses;
    CBoardTestApp app;
};

TEST(StationOverPty, PanelRunsTheFiveShownTests)
{
    OverPty s("1 delay=20\n"
              "2 status=1 error=5 delay=20\n"
              "3 data=2,1,3,3,2,4,5 delay=20\n"
              "4 error=0x10 delay=20\n"
              "5 status=2 delay=20\n");
    ASSERT_TRUE(s.board.Ready()) << "testboard did not start";
    s.app.OpenPort(s.board.Link());
    ASSERT_NE(s.app.Link().m_hComm, nullptr);
    ASSERT_TRUE(s.exitStatuses.empty());

    CBoardTestDlg panel(s.app);
    panel.OnInitDialog();
    const struct {
        int row;
        const char* status;
        TestVerdict verdict;
    } rows[] = {
        {2, "SRAM Test PASSED.", VERDICT_PASS},
        {3, "FLASH Test FAILED: Status Code: 01, Error Code: 05", VERDICT_FAIL},
        {4, "Switches Test PASSED.. INFO: ON=1,3.OFF=2,4,5.", VERDICT_PASS},
        {5, "PWM Test INCOMPLETE: Final test status determined by operator", VERDICT_USER},
        {6, "LEDs Test SKIPPED: No additional status available", VERDICT_NONE},
    };
    for (const auto& r : rows) {
        panel.Model().UserClick(kRowIds[r.row].start);
        EXPECT_EQ(panel.Model().GetText(IDC_STATUS), r.status);
        EXPECT_EQ(panel.Verdict(r.row), r.verdict) << r.row;
    }
    // The tester decides the PWM row.
    panel.Model().UserClick(kRowIds[5].fail);
    EXPECT_EQ(panel.Model().GetText(IDC_STATUS), "PWM Test FAILED: Result determined by operator");
    EXPECT_TRUE(s.app.ClosePort());
}

TEST(StationOverPty, LinkExchangesOnARealLine)
{
    // Board test code 1 answers differently on each command, in this order.
    OverPty s("1 heartbeat=- silence\n"
              "1 heartbeat=none silence\n"
              "1 delay=10 raw=01,00\n"
              "1 delay=10 raw=\\r\\n 01,00,00,02,0A,ff#\n"
              "1 delay=10 raw=01,00,00,01,05,06#\n"
              "1 delay=10\n");
    s.app.OpenPort(s.board.Link());
    ASSERT_NE(s.app.Link().m_hComm, nullptr);
    BoardReply reply;

    EXPECT_EQ(s.app.Link().SendCommand(1, 0, nullptr), LINK_INVALID);
    EXPECT_EQ(s.app.Link().SendCommand(1, 0, nullptr), LINK_NO_RESPONSE);

    ASSERT_EQ(s.app.Link().SendCommand(1, 0, nullptr), LINK_OK);
    EXPECT_EQ(s.app.Link().ReadReply(1, reply), LINK_NO_RESPONSE);  // cut off: 1.1 s of silence
    EXPECT_EQ(reply.words[0], 1);

    const uint32_t params[] = {10, 255};
    ASSERT_EQ(s.app.Link().SendCommand(1, 2, params), LINK_OK);
    EXPECT_STREQ(s.app.Link().m_szCommand, "01,02,0000000a,000000ff#");
    EXPECT_EQ(s.app.Link().ReadReply(1, reply), LINK_OK);
    EXPECT_EQ(reply.words[4], 10);
    EXPECT_EQ(reply.words[5], 255);

    ASSERT_EQ(s.app.Link().SendCommand(1, 0, nullptr), LINK_OK);
    EXPECT_EQ(s.app.Link().ReadReply(1, reply), LINK_OK);
    EXPECT_EQ(reply.words[4], 5);
    // "06#" was left on the line; the next command drops it and meets its own heartbeat.
    EXPECT_EQ(s.app.Link().SendCommand(1, 0, nullptr), LINK_OK);
    EXPECT_EQ(s.app.Link().ReadReply(1, reply), LINK_OK);
    EXPECT_EQ(reply.words[3], 0);
}

// Waits until at least `count` bytes are waiting at the station's end of the line, as they
// are when the tester starts the next test a moment later.
bool BytesWaiting(const std::string& link, int count)
{
    const int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool arrived = WaitUntil(
        [&] {
            int waiting = 0;
            return ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= count;
        },
        std::chrono::seconds(5));
    close(fd);
    return arrived;
}

TEST(StationOverPty, EachVerdictComesFromItsOwnExchange)
{
    OverPty s("5 heartbeat=- delay=0\n"  // LEDs: refused, and the reply sent all the same
              "2 raw=02,\n");            // FLASH: the reply stops after the echoed code
    ASSERT_TRUE(s.board.Ready()) << "testboard did not start";
    s.app.OpenPort(s.board.Link());
    ASSERT_NE(s.app.Link().m_hComm, nullptr);
    CBoardTestDlg panel(s.app);
    panel.OnInitDialog();
    ui::DialogModel& m = panel.Model();

    m.UserClick(kRowIds[6].start);
    EXPECT_EQ(m.GetText(IDC_STATUS),
              "LEDs Test FAILED: Invalid Initial (Heartbeat) Response Received");
    ASSERT_TRUE(BytesWaiting(s.board.Link(), 12)) << "the stray reply 05,00,00,00# never came";
    m.UserClick(kRowIds[5].start);  // a good board: PWM passes
    EXPECT_EQ(m.GetText(IDC_STATUS), "PWM Test PASSED.");
    EXPECT_EQ(panel.Verdict(5), VERDICT_PASS);

    m.UserClick(kRowIds[2].start);
    EXPECT_EQ(m.GetText(IDC_STATUS), "SRAM Test PASSED.");
    m.UserClick(kRowIds[3].start);  // "02," and silence: not judged on SRAM's words
    EXPECT_EQ(m.GetText(IDC_STATUS), "FLASH Test FAILED: No Response Received");
    EXPECT_EQ(panel.Verdict(3), VERDICT_FAIL);
    EXPECT_TRUE(m.IsEnabled(IDC_REPORT));
}

TEST(StationOverPty, SecondStationCannotOpenTheBoardsLine)
{
    OverPty s("");
    s.app.OpenPort(s.board.Link());
    ASSERT_NE(s.app.Link().m_hComm, nullptr);
    platform::PosixSerialSystem serial("./no-such-settings.ini");
    platform::FakeDialogHost host;
    RecordingShell shell;
    RecordingSleeper sleeper;
    int exitStatus = 0;
    CBoardTestApp second(serial, host, shell, sleeper, [&](int status) { exitStatus = status; });
    second.OpenPort(s.board.Link());
    EXPECT_EQ(exitStatus, -1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, "Com Error");
}

class FixedClock : public platform::Clock {
public:
    platform::LocalTime Now() override { return {2026, 3, 4, 10, 20, 30}; }
};

TEST(StationOverPty, AReportNamedByALinkLeavesTheLinksTargetAlone)
{
    OverPty s("1 status=1 error=5\n");  // a failed test enables the report button
    ASSERT_TRUE(s.board.Ready()) << "testboard did not start";
    WorkingFolder dir;
    const std::string name = "B17_2026_03_04_10_20_30.rpt";
    WriteText("precious.txt", "keep me\n");
    std::filesystem::create_symlink("precious.txt", name);

    s.app.OpenPort(s.board.Link());
    ASSERT_NE(s.app.Link().m_hComm, nullptr);
    FixedClock clock;
    CBoardTestDlg panel(s.app, clock);
    panel.m_bFullSetup = true;
    panel.OnInitDialog();
    panel.Model().UserClick(kRowIds[2].start);
    ASSERT_EQ(panel.Model().GetText(IDC_STATUS),
              "SRAM Test FAILED: Status Code: 01, Error Code: 05");
    s.host.SetScript(IDD_TEST_INFO, [](ui::DialogModel& d) {
        d.UserType(IDC_TESTER_INITIALS, "JD");
        d.UserType(IDC_BOARD_NUMBER, "B17");
        d.UserClick(ui::ID_OK);
    });
    panel.Model().UserClick(IDC_REPORT);

    EXPECT_TRUE(panel.Model().Ended());
    EXPECT_EQ(ReadText("precious.txt"), "keep me\n");
    EXPECT_FALSE(std::filesystem::is_symlink(name));
    const std::string report = ReadText(name);
    EXPECT_NE(report.find("Test 2 FAILED\n"), std::string::npos) << report;
}

}  // namespace
