// The session engine without any panel: judging a reply (a pure function), the reports a run
// makes and their order, the runs it keeps, stop requests, the batch-file rows, and handing a
// worker's reports to the driver's thread.
#include <gtest/gtest.h>

#include <thread>

#include "station/engine/EventRelay.h"
#include "station/engine/RowJudge.h"
#include "station/engine/StationSession.h"
#include "station/tests/support/StationFixture.h"

namespace {

BoardReply Words(std::vector<int32_t> words)
{
    BoardReply r;
    for (size_t i = 0; i < words.size(); ++i) r.words[i] = words[i];
    return r;
}

TEST(Judge, TheLinkResultsAndTheReplyGiveTheOutcome)
{
    const struct {
        const char* what;
        int row;
        LinkResult heartbeat, reply;
        BoardReply words;
        RowEnd end;
        RowMark mark;
        std::string text;
    } cases[] = {
        // A failed heartbeat decides, whatever the record holds from before.
        {"heartbeat refused", 2, LINK_INVALID, LINK_OK, Words({1, 0, 0, 0}),
         RowEnd::HeartbeatInvalid, RowMark::Fail,
         "SRAM Test FAILED: Invalid Initial (Heartbeat) Response Received"},
        {"no heartbeat", 2, LINK_NO_RESPONSE, LINK_OK, Words({1, 0, 0, 0}), RowEnd::NoHeartbeat,
         RowMark::Fail, "SRAM Test FAILED: No Initial (Heartbeat) Response Received"},
        {"reply invalid", 3, LINK_OK, LINK_INVALID, Words({2, 0, 0, 0}), RowEnd::ReplyInvalid,
         RowMark::Fail, "FLASH Test FAILED: Invalid Response Received"},
        {"no reply", 3, LINK_OK, LINK_NO_RESPONSE, Words({2, 0, 0, 0}), RowEnd::NoReply,
         RowMark::Fail, "FLASH Test FAILED: No Response Received"},
        {"passed", 5, LINK_OK, LINK_OK, Words({4, 0, 0, 0}), RowEnd::Passed, RowMark::Pass,
         "PWM Test PASSED."},
        {"the tester decides", 5, LINK_OK, LINK_OK, Words({4, 0, 16, 0}), RowEnd::TesterDecides,
         RowMark::User, "PWM Test INCOMPLETE: Final test status determined by operator"},
        {"status 0, error 5", 6, LINK_OK, LINK_OK, Words({5, 0, 5, 0}), RowEnd::Failed,
         RowMark::Fail, "LEDs Test FAILED: Status Code: 00, Error Code: 05"},
        {"skipped", 6, LINK_OK, LINK_OK, Words({5, 2, 9, 0}), RowEnd::Skipped, RowMark::None,
         "LEDs Test SKIPPED: No additional status available"},
        {"status 3 decides nothing, the switch list still follows", 4, LINK_OK, LINK_OK,
         Words({3, 3, 0, 2, 1, 7}), RowEnd::Undecided, RowMark::None,
         "Switches Test EXECUTING.... INFO: ON=7.OFF=."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Judgement j =
            JudgeBoardTest(c.row, kTestList[c.row].name, c.heartbeat, c.reply, c.words);
        EXPECT_EQ(j.end, c.end);
        EXPECT_EQ(j.mark, c.mark);
        EXPECT_EQ(j.text, c.text);
        EXPECT_EQ(j.judged, c.heartbeat == LINK_OK && c.reply == LINK_OK);
    }
}

// Every report the session makes, as text, in order.
struct Recorder : SessionEvents {
    void OnStatus(const std::string& text) override { seen.push_back("status " + text); }
    void OnMarks(int row, const RowMarks& m) override
    {
        seen.push_back("marks " + std::to_string(row) + " " + (m.pass ? "P" : "-") +
                       (m.user ? "U" : "-") + (m.fail ? "F" : "-"));
    }
    void OnWaitBegins(int row, WaitKind kind, const std::string& text, uint32_t limitMs) override
    {
        const char* what = kind == WaitKind::Reply       ? " reply "
                           : kind == WaitKind::BatchFile ? " batch "
                                                         : " quiet ";
        seen.push_back("wait " + std::to_string(row) + what + text + " " + std::to_string(limitMs));
    }
    void OnWaitEnds(int row) override { seen.push_back("end " + std::to_string(row)); }
    std::vector<std::string> seen;
};

struct SessionTest : StationFixture, ::testing::Test {
    SessionTest() : session(app.Session())
    {
        app.OpenPort(kPort);
        session.SetEvents(events);
    }
    ~SessionTest() override { session.ClearEvents(); }
    StationSession& session;
    Recorder events;
};

TEST_F(SessionTest, ABoardTestReportsItsWaitThenItsOutcome)
{
    BoardSays("+01,00,00,00#");
    const RowOutcome o = session.RunRow(2);
    EXPECT_EQ(o.end, RowEnd::Passed);
    EXPECT_TRUE(o.judged);
    EXPECT_TRUE(o.replyAwaited);
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{"marks 2 ---", "wait 2 reply SRAM Test EXECUTING... 528000",
                                        "end 2", "marks 2 P--", "status SRAM Test PASSED."}));
    EXPECT_EQ(Written(), "01,00#");
    ASSERT_EQ(session.Runs().size(), 1u);
    EXPECT_EQ(session.Runs()[0].verdict, VERDICT_PASS);
    EXPECT_EQ(session.Runs()[0].activity.shownText, "SRAM Test PASSED.");
    EXPECT_TRUE(session.Activity(2).replied);

    // A refused heartbeat: no wait, the row fails.
    events.seen.clear();
    BoardSays("-");
    EXPECT_EQ(session.RunRow(3).end, RowEnd::HeartbeatInvalid);
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{
                  "marks 3 ---", "marks 3 --F",
                  "status FLASH Test FAILED: Invalid Initial (Heartbeat) Response Received"}));
    EXPECT_FALSE(session.Activity(3).replied);
}

TEST_F(SessionTest, EachRunKeepsTheVerdictItsRowHadWhileItWasTheLatest)
{
    BoardSays("+04,00,10,00#");  // PWM: the tester decides
    session.RunRow(5);
    session.SetFailVerdict(5, "PWM Test");
    BoardSays("+04,00,10,00#");
    session.RunRow(5);
    session.SetPassVerdict(5, "PWM Test");

    ASSERT_EQ(session.Runs().size(), 2u);
    EXPECT_EQ(session.Runs()[0].verdict, VERDICT_FAIL);
    EXPECT_EQ(session.Runs()[0].activity.shownText,
              "PWM Test FAILED: Result determined by operator");
    EXPECT_EQ(session.Runs()[1].verdict, VERDICT_PASS);
    EXPECT_EQ(session.Runs()[1].activity.shownText,
              "PWM Test PASSED: Result determined by operator");
    EXPECT_EQ(session.Verdict(5), VERDICT_PASS);
    EXPECT_EQ(session.Marks(5), (RowMarks{true, true, false}));  // User stays beside Pass
}

TEST_F(SessionTest, AStopAskedForBeforeTheWaitIsNotLost)
{
    BoardSays("+");  // accepted, and then the board says nothing
    session.RequestStop();
    const RowOutcome o = session.RunRow(2);
    EXPECT_EQ(o.end, RowEnd::NoReply);
    EXPECT_TRUE(o.waitStopped);
    EXPECT_EQ(o.text, "SRAM Test FAILED: No Response Received");
    EXPECT_LT(Reads(), 3) << "the reply was waited for";
    EXPECT_TRUE(session.Runs()[0].stopped);

    // Until the driver clears it, the request holds; afterwards waits run their course.
    session.ClearStop();
    // The board may still send the reply the stop gave up on: the next run sends nothing
    // until the line has been quiet, and what came meanwhile judges nothing.
    BoardSays("01,01,05,00#");  // the late answer to the stopped run
    BoardFallsSilent(LINK_QUIET_READS);
    BoardSays("+01,00,00,00#");
    events.seen.clear();
    EXPECT_EQ(session.RunRow(2).end, RowEnd::Passed);
    EXPECT_FALSE(session.Runs()[1].stopped);
    EXPECT_EQ(Written(), "01,00#01,00#");
    ASSERT_GE(events.seen.size(), 3u);
    EXPECT_EQ(events.seen[1], "wait 2 quiet " + QuietWaitText("SRAM Test") + " 528000");
    EXPECT_EQ(events.seen[2], "end 2");
}

TEST_F(SessionTest, AWaitForAQuietLineCanBeStoppedAndSendsNothing)
{
    BoardSays("-");  // refused: the board may still answer
    ASSERT_EQ(session.RunRow(3).end, RowEnd::HeartbeatInvalid);
    session.SetMarks(3, {true, false, false});  // a verdict the stopped run must not keep
    session.RequestStop();
    const RowOutcome o = session.RunRow(3);
    EXPECT_EQ(o.end, RowEnd::NotStarted);
    EXPECT_TRUE(o.waitStopped);
    EXPECT_EQ(o.text, "FLASH Test NOT STARTED: the wait for a quiet line was stopped");
    EXPECT_EQ(session.Verdict(3), VERDICT_NONE);
    EXPECT_EQ(Written(), "02,00#");
    EXPECT_FALSE(session.Link().Synchronised());
}

TEST_F(SessionTest, ABatchFileRowStartsItsFileWaitsAndLeavesTheVerdictToTheTester)
{
    session.SetMarks(10, {true, false, false});  // a verdict from before stays
    RowOutcome o = session.RunRow(10);
    EXPECT_EQ(shell.started, std::vector<std::string>{"./FusewrightFinal.bat"});
    uint32_t slept = 0;
    for (uint32_t ms : sleeper.sleeps) slept += ms;
    EXPECT_EQ(slept, BATCH_WAIT_MS);
    EXPECT_EQ(o.end, RowEnd::TesterDecides);
    EXPECT_EQ(session.Marks(10), (RowMarks{true, true, false}));
    EXPECT_EQ(events.seen.back(),
              "status Final Test INCOMPLETE: Final test status determined by operator");

    // A stop cuts the wait short and changes nothing else.
    sleeper.sleeps.clear();
    sleeper.duringSleep = [&] { session.RequestStop(); };
    o = session.RunRow(1);
    EXPECT_EQ(sleeper.sleeps.size(), 1u);
    EXPECT_TRUE(o.waitStopped);
    EXPECT_EQ(o.end, RowEnd::TesterDecides);
}

TEST(Relay, AWorkersReportsWaitForTheDriverAndKeepTheirOrder)
{
    Recorder driver;
    int wakes = 0;
    EventRelay relay(driver, [&] { ++wakes; });
    std::thread worker([&] {
        relay.OnMarks(2, RowMarks{});
        relay.OnStatus("SRAM Test PASSED.");
    });
    worker.join();
    EXPECT_TRUE(driver.seen.empty());
    EXPECT_EQ(wakes, 2);
    // On the driver's own thread a report goes through at once, after what was queued.
    relay.OnWaitEnds(2);
    EXPECT_EQ(driver.seen,
              (std::vector<std::string>{"marks 2 ---", "status SRAM Test PASSED.", "end 2"}));
    relay.Deliver();
    EXPECT_EQ(driver.seen.size(), 3u);
}

}  // namespace
