// The station against the simulated test board over a real pseudo-terminal.
#include <gtest/gtest.h>


#include "PosixSerial.h"
#include "StationFixture.h"
#include "TestBoardProcess.h"

namespace {

struct OverPty {
    explicit OverPty(const std::string& script)
        : board(TESTBOARD_EXE, script),
          serial("./no-such-settings.ini"),
          app(serial, host, shell, sleeper, [this](int status) { exitStatuses.push_back(status); })
    {
    }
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
    ASSERT_NE(s.app.m_hComm, nullptr);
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
    ASSERT_NE(s.app.m_hComm, nullptr);
    BoardReply reply;

    EXPECT_EQ(s.app.SendCommand(1, 0, nullptr), LINK_INVALID);
    EXPECT_EQ(s.app.SendCommand(1, 0, nullptr), LINK_NO_RESPONSE);

    ASSERT_EQ(s.app.SendCommand(1, 0, nullptr), LINK_OK);
    EXPECT_EQ(s.app.ReadReply(1, reply), LINK_OK);  // ended by 1.1 s of silence
    EXPECT_EQ(reply.words[0], 1);
    EXPECT_EQ(reply.words[3], 0);

    const uint32_t params[] = {10, 255};
    ASSERT_EQ(s.app.SendCommand(1, 2, params), LINK_OK);
    EXPECT_STREQ(s.app.m_szCommand, "01,02,0000000a,000000ff#");
    EXPECT_EQ(s.app.ReadReply(1, reply), LINK_OK);
    EXPECT_EQ(reply.words[4], 10);
    EXPECT_EQ(reply.words[5], 255);

    ASSERT_EQ(s.app.SendCommand(1, 0, nullptr), LINK_OK);
    EXPECT_EQ(s.app.ReadReply(1, reply), LINK_OK);
    EXPECT_EQ(reply.words[4], 5);
    // "06#" is still queued: the next heartbeat read meets its "0".
    EXPECT_EQ(s.app.SendCommand(1, 0, nullptr), LINK_INVALID);
}

TEST(StationOverPty, SecondStationCannotOpenTheBoardsLine)
{
    OverPty s("");
    s.app.OpenPort(s.board.Link());
    ASSERT_NE(s.app.m_hComm, nullptr);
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

}  // namespace
