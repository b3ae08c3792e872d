// Board-run tests on the panel: outcome texts, boxes, start buttons and report button for
// every outcome, and the switch list of the Switches row.
#include <gtest/gtest.h>

#include "station/engine/RowJudge.h"
#include "station/tests/support/StationFixture.h"

namespace {

// A distinct state before the run, so "as before" and "unchanged" can be told apart.
void PrepareBeforeRun(PanelFixture& f)
{
    f.model().Enable(IDC_REPORT, false);
    f.model().Enable(kRowIds[0].start, false);
    f.model().Enable(kRowIds[3].start, false);
}

struct RunnerTest : PanelFixture, ::testing::Test {
    RunnerTest() { PrepareBeforeRun(*this); }
    std::vector<bool> StartButtons()
    {
        std::vector<bool> v;
        for (const RowControlIds& ids : kRowIds) v.push_back(model().IsEnabled(ids.start));
        return v;
    }
    std::string Status() { return model().GetText(IDC_STATUS); }
};

// Start buttons by row 0..10.
const std::vector<bool> kBeforeRun = {false, true, true, false, true, true,
                                      true,  true, true, true,  true};
const std::vector<bool> kShownRowsOnly = {false, false, true,  true,  true, true,
                                          true,  false, false, false, false};

struct OutcomeCase {
    const char* what;
    int row;
    std::string board;  // heartbeat byte and reply
    std::string status;
    bool pass, user, fail;  // boxes checked
    bool verdictEnabled;    // Pass and Fail boxes
    std::vector<bool> starts;
    bool reportEnabled;
    bool result;
};

TEST(Runner, EveryOutcomeSetsItsTextAndControls)
{
    std::vector<bool> passOnRow6 = kShownRowsOnly;
    passOnRow6[7] = true;  // the pass verdict enables the next row
    const OutcomeCase cases[] = {
        {"heartbeat invalid", 2, "x",
         "SRAM Test FAILED: Invalid Initial (Heartbeat) Response Received", false, false, true,
         false, kBeforeRun, true, false},
        {"no heartbeat", 2, "", "SRAM Test FAILED: No Initial (Heartbeat) Response Received", false,
         false, true, false, kBeforeRun, true, false},
        {"reply with the wrong echoed code", 3, "+03,00,00,00#",
         "FLASH Test FAILED: Invalid Response Received", false, false, true, false, kShownRowsOnly,
         true, false},
        {"status 0 error 0 passes", 6, "+05,00,00,00#", "LEDs Test PASSED.", true, false, false,
         false, passOnRow6, false, true},
        {"status 0 error 16: tester decides", 5, "+04,00,10,00#",
         "PWM Test INCOMPLETE: Final test status determined by operator", false, true, false, true,
         kShownRowsOnly, false, true},
        {"status 0 other error", 2, "+01,0,5,0#",
         "SRAM Test FAILED: Status Code: 00, Error Code: 05", false, false, true, false,
         kShownRowsOnly, true, true},
        {"status 1 fails whatever the error", 3, "+02,01,00,00#",
         "FLASH Test FAILED: Status Code: 01, Error Code: 00", false, false, true, false,
         kShownRowsOnly, true, true},
        {"codes above ff are printed in full", 3, "+02,01,1ab,00#",
         "FLASH Test FAILED: Status Code: 01, Error Code: 1ab", false, false, true, false,
         kShownRowsOnly, true, true},
        {"status 2 skipped", 4, "+03,02,00,00#",
         "Switches Test SKIPPED: No additional status available", false, false, false, false,
         kShownRowsOnly, false, true},
        {"status 3: no verdict", 2, "+01,03,00,00#", "SRAM Test EXECUTING...", false, false, false,
         false, kShownRowsOnly, false, true},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        PanelFixture f;  // each case on a fresh panel
        PrepareBeforeRun(f);
        // Leftover verdict of an earlier run that this run must clear.
        f.app.Session().SetMarks(c.row, {true, true, false});
        f.BoardSays(c.board);
        const RowControlIds& ids = kRowIds[c.row];
        EXPECT_EQ(f.panel.RunBoardTest(c.row, 0, kTestList[c.row].name), c.result);
        EXPECT_EQ(f.model().GetText(IDC_STATUS), c.status);
        EXPECT_EQ(f.panel.m_strStatus, c.status);
        EXPECT_EQ(f.model().IsChecked(ids.pass), c.pass);
        EXPECT_EQ(f.model().IsChecked(ids.user), c.user);
        EXPECT_EQ(f.model().IsChecked(ids.fail), c.fail);
        EXPECT_EQ(f.model().IsEnabled(ids.pass), c.verdictEnabled);
        EXPECT_EQ(f.model().IsEnabled(ids.fail), c.verdictEnabled);
        EXPECT_FALSE(f.model().IsEnabled(ids.user));  // nothing enables it on these rows
        std::vector<bool> starts;
        for (const RowControlIds& r : kRowIds) starts.push_back(f.model().IsEnabled(r.start));
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(f.model().IsEnabled(IDC_REPORT), c.reportEnabled);
        EXPECT_EQ(f.Written().substr(0, 3), std::string("0") + char('0' + c.row - 1) + ",");
    }
}

TEST_F(RunnerTest, NoReplyFailsAfterTheBoardAcceptedTheCommand)
{
    BoardSays("+");
    EXPECT_FALSE(panel.RunBoardTest(2, 0, "SRAM Test"));  // 480 empty reads on the fake line
    EXPECT_EQ(Status(), "SRAM Test FAILED: No Response Received");
    EXPECT_TRUE(model().IsChecked(kRowIds[2].fail));
    EXPECT_TRUE(model().IsEnabled(IDC_REPORT));
    EXPECT_EQ(StartButtons(), kShownRowsOnly);
}

TEST_F(RunnerTest, StartedTextIsPaintedWithAllStartButtonsOffBeforeTheReplyIsAwaited)
{
    BoardSays("+01,00,00,00#");
    ASSERT_TRUE(panel.RunBoardTest(2, 0, "SRAM Test"));
    EXPECT_EQ(Written(), "01,00#");
    ASSERT_GE(painted.frames.size(), 2u);
    EXPECT_EQ(painted.frames[0].status, "SRAM Test EXECUTING...");
    EXPECT_EQ(painted.frames[0].startEnabled, std::vector<bool>(TEST_ROW_COUNT, false));
    EXPECT_EQ(Status(), "SRAM Test PASSED.");
    EXPECT_EQ(panel.Session().Activity(2).reply.words[0], 1);
}

TEST_F(RunnerTest, SecondRunOfARowDecidesItsVerdict)
{
    BoardSays("+02,01,07,00#");
    panel.RunBoardTest(3, 0, "FLASH Test");
    ASSERT_EQ(panel.Verdict(3), VERDICT_FAIL);
    BoardSays("+02,00,00,00#");
    panel.RunBoardTest(3, 0, "FLASH Test");
    EXPECT_EQ(panel.Verdict(3), VERDICT_PASS);
    EXPECT_FALSE(model().IsChecked(kRowIds[3].fail));
}

TEST(SwitchList, ListsTheSwitchesOnAndOff)
{
    struct Case {
        const char* what;
        std::vector<int32_t> data;
        std::string suffix;
    } cases[] = {
        {"two on, three off", {2, 1, 3, 3, 2, 4, 5}, ". INFO: ON=1,3.OFF=2,4,5."},
        {"none on, none off", {0, 0}, ". INFO: ON=.OFF=."},
        {"switch 10 and the low 8 bits", {2, 10, 0x1FF, 1, 0x7FFFFFFF}, ". INFO: ON=:,/.OFF=/."},
        // A board can make any byte; none but printable ASCII is shown as it is.
        {"control characters, DEL and bytes above 0x7E escaped",
         {4, 0xD1, 0xEB, 0xCF, 0x4F, 2, 0xF0, 0x2C},
         ". INFO: ON=\\x01,\\x1b,\\xff,\\x7f.OFF= ,\\."},
        // Counts that run past the record show what the record holds and stop there.
        {"on count past the record",
         {40, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6},
         ". INFO: ON=1,2,3,4,5,6,7,8,9,1,2,3,4,5,6.OFF=."},
        {"off count in the last word",
         {14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 9},
         ". INFO: ON=1,2,3,4,5,6,7,8,9,1,2,3,4,5.OFF=."},
        {"off list past the record",
         {1, 7, 0x7FFFFFFF, 1, 2},
         ". INFO: ON=7.OFF=1,2,0,0,0,0,0,0,0,0,0,0,0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardReply reply;
        for (size_t i = 0; i < c.data.size(); ++i) reply.words[REPLY_FIRST_DATA + i] = c.data[i];
        EXPECT_EQ(SwitchListSuffix(reply), c.suffix);
    }
}

TEST_F(RunnerTest, SwitchListFollowsTheOutcomeOfTheSwitchesRowOnly)
{
    struct Case {
        int row;
        std::string board;
        std::string status;
    } cases[] = {
        {4, "+03,00,00,07,2,1,3,3,2,4,5#", "Switches Test PASSED.. INFO: ON=1,3.OFF=2,4,5."},
        {4, "+03,01,02,02,0,0#",
         "Switches Test FAILED: Status Code: 01, Error Code: 02. INFO: ON=.OFF=."},
        {4, "+03,00,10,01,0#",
         "Switches Test INCOMPLETE: Final test status determined by operator. INFO: ON=.OFF=."},
        {4, "+03,02,00,03,1,5,0#",
         "Switches Test SKIPPED: No additional status available. INFO: ON=5.OFF=."},
        {4, "+03,00,00,10,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0#", "Switches Test PASSED."},
        {4, "+03,00,00,00#", "Switches Test PASSED."},
        {3, "+02,00,00,02,0,0#", "FLASH Test PASSED."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        BoardSays(c.board);
        panel.RunBoardTest(c.row, 0, kTestList[c.row].name);
        EXPECT_EQ(Status(), c.status);
    }
}

}  // namespace
