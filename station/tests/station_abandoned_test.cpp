// Answers to exchanges the station gave up on, and boards that never stop sending, against the
// simulated test board over a real pseudo-terminal: a late answer never judges a later run
// (benchmate-cli, and the panel's status line while it waits for a quiet line, which Escape
// stops), and the reply's limit holds while bytes keep coming.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/testing/QuickTimeouts.h"
#include "station/engine/RowJudge.h"
#include "station/panel/PanelTemplate.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TestBoardProcess.h"

using namespace testsupport;

namespace {

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The board answers the first SRAM command 3 s late, heartbeat and a passing reply in one
// burst, and fails every later one: the run after the late one must get the board's own answer
// to it, and the FLASH run after that its own.
TEST(AbandonedExchange, ALateAnswerNeverJudgesTheNextRun)
{
    WorkingFolder dir;
    TestBoardProcess board(TESTBOARD_PROGRAM, "1 heartbeat=none delay=3000 raw=+01,00,00,00#\n"
                                              "1 status=1 error=5\n");
    ASSERT_TRUE(board.Ready());
    WriteText("Tallyrig.ini", "[Ports]\nCOM1=" + board.Link() + "\n");
    ChildProcess cli(
        {BENCHMATE_CLI_PROGRAM, "--board", "B17", "--tester", "JD", "--tests", "2,2,3"},
        CommandLineSetup(dir.Path(), false));
    EXPECT_EQ(cli.Finish(), 1);
    const std::string out = cli.Output();
    const size_t first = out.find("Row 2   SRAM Test FAILED: No Initial (Heartbeat) Response");
    ASSERT_NE(first, std::string::npos) << out;
    // The rerun waits for the line to fall quiet, the late burst is dropped, and only then
    // goes the command out.
    const size_t quiet = out.find(QuietWaitText("SRAM Test"), first);
    const size_t second =
        out.find("Row 2   SRAM Test FAILED: Status Code: 01, Error Code: 05", first);
    EXPECT_NE(quiet, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_LT(quiet, second);
    EXPECT_FALSE(Has(out, "SRAM Test PASSED")) << out;
    EXPECT_TRUE(Has(out, "Row 3   FLASH Test PASSED.")) << out;
    std::string report;
    for (const std::string& name : dir.Entries())
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rpt") == 0)
            report = ReadText(name);
    EXPECT_TRUE(Has(report, "Test 2 FAILED\nTest 3 PASSED\n")) << report;
}

// The panel on the real line (its read time-outs and its clock a fiftieth of the real ones).
struct PanelOnTheLine {
    explicit PanelOnTheLine(const std::string& script)
        : board(TESTBOARD_PROGRAM, script), serial(50, "./no-such-settings.ini"), quick(50),
          app(serial, host, shell, sleeper, [](int) {}), panel(app), painted(panel.Model())
    {
        app.OpenPort(board.Link());
        app.Link().SetClock(quick);
        panel.OnInitDialog();
        panel.Model().AttachView(&painted);
    }
    ui::DialogModel& Model() { return panel.Model(); }
    // Clicks the row's start button; a wait that does not end within the real limit (about
    // 11 s here) is stopped, so a hang shows as a stopped wait.
    RowOutcome Run(int row, double* seconds)
    {
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 400 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done) app.Session().RequestStop();
        });
        const auto start = std::chrono::steady_clock::now();
        Model().UserClick(kRowIds[row].start);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
        watchdog.join();
        const std::vector<RowRun>& runs = app.Session().Runs();
        RowOutcome o;
        o.row = row;
        o.end = runs.back().end;
        o.waitStopped = runs.back().stopped;
        o.text = Model().GetText(IDC_STATUS);
        return o;
    }

    TestBoardProcess board;
    platform::QuickTimeouts serial;
    platform::QuickClock quick;
    platform::FakeDialogHost host;
    RecordingShell shell;
    RecordingSleeper sleeper;
    CBoardTestApp app;
    CBoardTestDlg panel;
    FlushRecorder painted;
};

TEST(AbandonedExchange, ABoardThatNeverStopsSendingTimesOutAndTheNextRunWaitsNoLonger)
{
    WorkingFolder dir;
    PanelOnTheLine s("1 delay=0 endless raw=, \n");  // "+", then separators without end
    ASSERT_TRUE(s.board.Ready());
    double seconds = 0;
    const RowOutcome sram = s.Run(2, &seconds);
    EXPECT_FALSE(sram.waitStopped) << "the reply's limit did not hold";
    EXPECT_EQ(sram.end, RowEnd::NoReply);
    EXPECT_EQ(sram.text, "SRAM Test FAILED: No Response Received");
    EXPECT_LT(seconds, REPLY_WAIT_LIMIT_MS / 50 / 1000.0 + 5);

    // The line never falls quiet: the next run sends nothing, and gives up at the same limit.
    const RowOutcome flash = s.Run(3, &seconds);
    EXPECT_FALSE(flash.waitStopped);
    EXPECT_EQ(flash.end, RowEnd::LineNeverQuiet);
    EXPECT_EQ(flash.text,
              "FLASH Test FAILED: the line never fell quiet (the board sends without end)");
    EXPECT_EQ(s.panel.Verdict(3), VERDICT_FAIL);
    EXPECT_TRUE(s.Model().IsEnabled(IDC_REPORT));
    EXPECT_LT(seconds, REPLY_WAIT_LIMIT_MS / 50 / 1000.0 + 5);
}

TEST(AbandonedExchange, ThePanelSaysItWaitsForAQuietLineAndEscapeStopsIt)
{
    WorkingFolder dir;
    // The board takes no SRAM command, and then one that still answers; FLASH answers.
    PanelOnTheLine s("1 heartbeat=none silence\n");
    ASSERT_TRUE(s.board.Ready());
    double seconds = 0;
    ASSERT_EQ(s.Run(2, &seconds).end, RowEnd::NoHeartbeat);

    bool stopped = false;
    s.painted.onFrame = [&](const FlushRecorder::Frame& frame) {
        if (!stopped && Has(frame.status, QuietWaitText("FLASH Test") + " (") &&
            Has(frame.status, "Esc stops the wait)")) {
            stopped = true;
            s.Model().UserCancel();
        }
    };
    const RowOutcome flash = s.Run(3, &seconds);
    EXPECT_TRUE(stopped) << "the wait for a quiet line was never shown";
    EXPECT_TRUE(flash.waitStopped);
    EXPECT_EQ(flash.end, RowEnd::NotStarted);
    EXPECT_EQ(flash.text, "FLASH Test NOT STARTED: the wait for a quiet line was stopped");
    EXPECT_EQ(s.panel.Verdict(3), VERDICT_NONE);
    EXPECT_FALSE(s.Model().Ended());

    // Unstopped, the wait ends on a quiet line and the test runs.
    s.painted.onFrame = nullptr;
    const RowOutcome again = s.Run(3, &seconds);
    EXPECT_EQ(again.text, "FLASH Test PASSED.");
    EXPECT_TRUE(s.app.Link().Synchronised());
}

}  // namespace
