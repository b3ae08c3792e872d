// The station's session engine: one board's tests from start to report. It owns the board
// test link, runs the rows of the test list (board tests over the link, the batch-file rows,
// the rows the tester judges alone), keeps every row's verdict as three marks and what each
// run showed, writes the dated report, signs it and records the session. It knows nothing of
// windows or terminals: the panel (station/panel) and benchmate-cli (station/cli) drive it
// alike. It runs on whichever thread calls it, one operation at a time, and reports through
// SessionEvents on that thread; results come back as values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Shell.h"
#include "station/engine/BoardTestLink.h"
#include "station/engine/BoundedWork.h"
#include "station/engine/RowActivity.h"
#include "station/engine/RowJudge.h"
#include "station/engine/RowMarks.h"
#include "station/engine/SessionEvents.h"
#include "station/engine/SessionRecording.h"
#include "station/engine/TestList.h"

// The fixed wait after a programming batch file was started; the station never learns when
// the batch file ends.
constexpr uint32_t BATCH_WAIT_MS = 15000;
constexpr uint32_t RECORDS_WAIT_LIMIT_MS = RECORDS_LIMIT_MS;
// The row of a wait that belongs to no row (the records').
constexpr int NO_ROW = -1;
// What stands while the records wait lasts.
inline constexpr const char RECORDING_TEXT[] = "Recording the session in the results database...";
inline constexpr const char SENDING_TEXT[] =
    "Sending the records that wait in the spool to the results database...";

// How a run of a row ended.
struct RowOutcome {
    int row = 0;
    RowEnd end = RowEnd::Undecided;
    std::string text;           // the status text the run ended with
    bool judged = false;        // a board reply was read and judged
    bool replyAwaited = false;  // the board took the command and its reply was awaited
    bool waitStopped = false;   // a stop request ended the wait
};

// The report as written: its file name (in the current directory), date-time text and text.
struct WrittenReport {
    bool written = false;
    std::string fileName;
    std::string dateTime;
    std::string text;
    std::string problem;  // why it was not written, in words for the tester
};

class StationSession {
public:
    StationSession(platform::Shell& shell, platform::Sleeper& sleeper);
    StationSession(const StationSession&) = delete;
    StationSession& operator=(const StationSession&) = delete;

    // Reports go here from now on (call only while no operation runs).
    void SetEvents(SessionEvents& events) { events_ = &events; }
    void ClearEvents() { events_ = &noEvents_; }

    BoardTestLink& Link() { return link_; }

    // --- Rows ---------------------------------------------------------------------------------
    // How row runs: a board test, a batch file and its wait, or the tester alone.
    enum class RowKind { BoardTest, BatchFile, TesterAlone };
    static RowKind KindOf(int row);
    // Whether a run of row waits (and so belongs off a window's thread).
    static bool RunWaits(int row) { return KindOf(row) != RowKind::TesterAlone; }

    // Runs row by its kind under its test name.
    RowOutcome RunRow(int row);
    // Clears the row's marks, starts board test code row - 1 with count parameter words (none
    // are ever given) and judges the reply; the status text starts with name.
    RowOutcome RunBoardTest(int row, int count, const std::string& name);
    // Starts the row's batch file without waiting for it, waits BATCH_WAIT_MS (cut short by a
    // stop request), then leaves the verdict to the tester. Marks other than User stay.
    RowOutcome RunBatchFileRow(int row);
    // Leaves the verdict to the tester at once (row 0). Marks other than User stay.
    RowOutcome StartTesterRow(int row);

    // The tester's verdicts: Pass sets the Pass mark and clears Fail; Fail the reverse; User
    // stays. Their texts (PassText, FailText) go to the status, Fail's only with User set.
    void SetPassVerdict(int row, const std::string& name);
    void SetFailVerdict(int row, const std::string& name);
    // Sets the row's marks as they are (a User box toggled by the tester).
    void SetMarks(int row, const RowMarks& marks);

    const RowMarks& Marks(int row) const { return marks_[row]; }
    TestVerdict Verdict(int row) const { return VerdictOf(marks_[row]); }
    // Whether any row has its Fail mark set, and whether any row carries a mark at all.
    bool AnyFailed() const;
    bool HasVerdicts() const;
    // The latest run of each row, and every run in the order run.
    const RowActivity& Activity(int row) const { return activity_[row]; }
    const std::vector<RowRun>& Runs() const { return runs_; }
    // The status text of the session's latest outcome ("" before the first).
    const std::string& Status() const { return status_; }

    // Safe from any thread, and from a signal handler: the wait running now, or the next one,
    // ends at once (a reply within one read time-out, as one that never came). Holds until
    // ClearStop, which a driver calls before work it lets be stopped.
    void RequestStop() { link_.RequestStop(); }
    void ClearStop() { link_.ClearStop(); }
    bool StopRequested() const { return link_.StopRequested(); }

    // --- Who tests which board ------------------------------------------------------------------
    void SetTester(const std::string& initials) { tester_ = initials; }
    void SetBoardNumber(const std::string& board) { board_ = board; }
    const std::string& Tester() const { return tester_; }
    const std::string& BoardNumber() const { return board_; }

    // --- Report and record ----------------------------------------------------------------------
    // Writes the dated report of every row's verdict into the current directory as a new file,
    // at local time now, under the multiplier of ./Tallyrig.ini, signed with the station key
    // (made on first use when the settings name none), its record kept in the spool before the
    // report takes its name (WriteReportAndKeepRecord).
    WrittenReport WriteReport(const platform::LocalTime& now);
    // Sends the written report's record (and whatever else waits in the spool) to the results
    // database; gives the text that says where the record is, also as the status.
    std::string RecordReport(const WrittenReport& report);
    // At start: finishes the reports and records of sessions a station that died left, sends
    // what waits in the spool; gives what that did ("" when nothing waited), also as the status.
    std::string SendWaitingRecords();
    // The station key's file the reports are signed with (made at the first start), as a
    // whole path.
    std::string StationKeyFile() const;
    // Told of each durable step of writing a report, as it is done (tests stop the station there).
    void SetReportSteps(std::function<void(ReportStep)> steps) { reportSteps_ = std::move(steps); }
    // A report of this session's verdicts has been written.
    bool Reported() const { return reported_; }
    // The written report's signature ("" when it is not signed) and its record's id.
    const std::string& Signature() const { return signature_; }
    const std::string& RecordId() const { return recordId_; }

private:
    // The row's latest text becomes the session's status; ShowStatus also reports it.
    void KeepStatus(int row, const std::string& text);
    void ShowStatus(int row, const std::string& text);
    void BeginWait(int row, WaitKind kind, const std::string& text, uint32_t limitMs);
    void Mark(int row, const RowMarks& marks);
    // Sends what waits in the spool within RECORDS_WAIT_LIMIT_MS (a wait the tester may stop,
    // text standing meanwhile); past it, the records are where they were kept.
    RecordingOutcome SendWithin(const RecordsSettings& settings, const std::string& ownId,
                                const RecordingOutcome& kept, const std::string& text);
    // A run of row begins: it becomes the row's latest, timed from now.
    void BeginRun(int row);
    RowOutcome EndRun(const RowOutcome& outcome);
    // Sets the row's User mark and the text that leaves the verdict to the tester.
    RowOutcome LeaveToTester(int row, RowOutcome outcome);

    BoardTestLink link_;
    platform::Shell& shell_;
    platform::Sleeper& sleeper_;
    NoSessionEvents noEvents_;
    SessionEvents* events_ = &noEvents_;

    RowMarks marks_[TEST_ROW_COUNT];
    RowActivity activity_[TEST_ROW_COUNT];
    std::vector<RowRun> runs_;
    int latestRun_[TEST_ROW_COUNT];  // index into runs_, -1: not run
    int64_t runStartedMs_ = 0;
    std::string status_;
    std::string tester_;
    std::string board_;
    std::string signature_;
    std::string recordId_;
    RecordingOutcome recording_;  // where the written report's record is
    std::string signProblem_;     // why the written report is not signed
    std::function<void(ReportStep)> reportSteps_;
    bool reported_ = false;
};
