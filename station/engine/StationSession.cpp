#include "station/engine/StationSession.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>

#include "station/engine/BoundedWork.h"
#include "station/engine/Report.h"
#include "station/engine/SessionRecording.h"
#include "station/engine/StationSettings.h"
#include "station/records/DatabaseLocation.h"
#include "station/records/PendingRecord.h"
#include "station/records/RecordSpool.h"
#include "station/records/StationKey.h"

namespace {

// Slices of the batch wait, so that a stop is seen soon.
constexpr uint32_t kBatchSliceMs = 250;

const char* BatchFileOfRow(int row)
{
    return row == FINAL_ROW ? "./FusewrightFinal.bat" : "./Fusewright.bat";
}

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

StationSession::StationSession(platform::Shell& shell, platform::Sleeper& sleeper)
    : shell_(shell), sleeper_(sleeper)
{
    std::fill(std::begin(latestRun_), std::end(latestRun_), -1);
}

StationSession::RowKind StationSession::KindOf(int row)
{
    if (kTestList[row].boardTestCode != NO_BOARD_TEST) return RowKind::BoardTest;
    return row == 0 ? RowKind::TesterAlone : RowKind::BatchFile;
}

RowOutcome StationSession::RunRow(int row)
{
    switch (KindOf(row)) {
    case RowKind::BoardTest: return RunBoardTest(row, 0, kTestList[row].name);
    case RowKind::BatchFile: return RunBatchFileRow(row);
    case RowKind::TesterAlone: break;
    }
    return StartTesterRow(row);
}

void StationSession::BeginRun(int row)
{
    RowRun run;
    run.row = row;
    run.verdict = Verdict(row);
    latestRun_[row] = static_cast<int>(runs_.size());
    runs_.push_back(run);
    activity_[row].replied = false;
    runStartedMs_ = NowMs();
}

RowOutcome StationSession::EndRun(const RowOutcome& outcome)
{
    RowActivity& a = activity_[outcome.row];
    a.durationMs = NowMs() - runStartedMs_;
    RowRun& run = runs_[static_cast<size_t>(latestRun_[outcome.row])];
    run.end = outcome.end;
    run.stopped = outcome.waitStopped;
    run.activity = a;
    run.verdict = Verdict(outcome.row);
    return outcome;
}

void StationSession::KeepStatus(int row, const std::string& text)
{
    status_ = text;
    if (row < 0) return;  // the records' wait
    activity_[row].shownText = text;
    if (latestRun_[row] >= 0) runs_[static_cast<size_t>(latestRun_[row])].activity.shownText = text;
}

void StationSession::ShowStatus(int row, const std::string& text)
{
    KeepStatus(row, text);
    events_->OnStatus(text);
}

void StationSession::BeginWait(int row, WaitKind kind, const std::string& text, uint32_t limitMs)
{
    // The wait's own report carries the text that stands while it lasts.
    KeepStatus(row, text);
    events_->OnWaitBegins(row, kind, text, limitMs);
}

void StationSession::Mark(int row, const RowMarks& marks)
{
    marks_[row] = marks;
    if (latestRun_[row] >= 0) runs_[static_cast<size_t>(latestRun_[row])].verdict = Verdict(row);
    events_->OnMarks(row, marks);
}

RowOutcome StationSession::RunBoardTest(int row, int count, const std::string& name)
{
    BeginRun(row);
    Mark(row, RowMarks{});
    RowOutcome outcome;
    outcome.row = row;

    // After an abandoned exchange the board may still answer it: nothing is sent until the
    // line has been quiet long enough that no such answer can be taken for this run's.
    if (!link_.Synchronised()) {
        BeginWait(row, WaitKind::QuietLine, QuietWaitText(name), REPLY_WAIT_LIMIT_MS);
        const QuietResult quiet = link_.AwaitQuiet();
        events_->OnWaitEnds(row);
        if (quiet != QuietResult::Quiet) {
            const Judgement j = JudgeUnquietLine(name, quiet);
            outcome.end = j.end;
            outcome.text = j.text;
            outcome.waitStopped = quiet == QuietResult::Stopped;
            if (j.mark == RowMark::Fail) {
                RowMarks failed;
                failed.fail = true;
                Mark(row, failed);
            }
            ShowStatus(row, j.text);
            return EndRun(outcome);
        }
    }

    const int code = row - 1;
    const uint32_t params[MAX_COMMAND_PARAMS] = {};  // no caller passes parameter words
    const LinkResult heartbeat = link_.SendCommand(code, count, params);
    LinkResult reply = LINK_NO_RESPONSE;
    BoardReply words;
    if (heartbeat == LINK_OK) {
        // The started text stands while the board works; the wait may be stopped.
        outcome.replyAwaited = true;
        BeginWait(row, WaitKind::Reply, StartedText(name), REPLY_WAIT_LIMIT_MS);
        reply = link_.ReadReply(code, words);
        outcome.waitStopped = link_.LastReadStopped();
        events_->OnWaitEnds(row);
    }

    const Judgement j = JudgeBoardTest(row, name, heartbeat, reply, words);
    outcome.end = j.end;
    outcome.judged = j.judged;
    outcome.text = j.text;
    if (j.judged) {
        activity_[row].replied = true;
        activity_[row].reply = words;
    }
    RowMarks marks;
    marks.pass = j.mark == RowMark::Pass;
    marks.fail = j.mark == RowMark::Fail;
    marks.user = j.mark == RowMark::User;
    if (marks != RowMarks{}) Mark(row, marks);
    // A status code that decides nothing leaves the started text standing.
    if (j.end != RowEnd::Undecided || j.text != StartedText(name)) ShowStatus(row, j.text);
    return EndRun(outcome);
}

RowOutcome StationSession::RunBatchFileRow(int row)
{
    BeginRun(row);
    const std::string name = kTestList[row].name;
    shell_.Start(BatchFileOfRow(row));
    BeginWait(row, WaitKind::BatchFile, StartedText(name), BATCH_WAIT_MS);
    RowOutcome outcome;
    outcome.row = row;
    for (uint32_t waited = 0; waited < BATCH_WAIT_MS && !StopRequested(); waited += kBatchSliceMs)
        sleeper_.Sleep(std::min(kBatchSliceMs, BATCH_WAIT_MS - waited));
    outcome.waitStopped = StopRequested();
    events_->OnWaitEnds(row);
    return EndRun(LeaveToTester(row, outcome));
}

RowOutcome StationSession::StartTesterRow(int row)
{
    BeginRun(row);
    RowOutcome outcome;
    outcome.row = row;
    return EndRun(LeaveToTester(row, outcome));
}

RowOutcome StationSession::LeaveToTester(int row, RowOutcome outcome)
{
    RowMarks marks = marks_[row];
    marks.user = true;
    Mark(row, marks);
    outcome.end = RowEnd::TesterDecides;
    outcome.text = TesterDecidesText(kTestList[row].name);
    ShowStatus(row, outcome.text);
    return outcome;
}

void StationSession::SetPassVerdict(int row, const std::string& name)
{
    RowMarks marks = marks_[row];
    marks.pass = true;
    marks.fail = false;
    Mark(row, marks);
    ShowStatus(row, PassText(name, marks.user));
}

void StationSession::SetFailVerdict(int row, const std::string& name)
{
    RowMarks marks = marks_[row];
    marks.fail = true;
    marks.pass = false;
    Mark(row, marks);
    if (marks.user) ShowStatus(row, FailText(name));
}

void StationSession::SetMarks(int row, const RowMarks& marks) { Mark(row, marks); }

bool StationSession::AnyFailed() const
{
    return std::any_of(std::begin(marks_), std::end(marks_),
                       [](const RowMarks& m) { return m.fail; });
}

bool StationSession::HasVerdicts() const
{
    return std::any_of(std::begin(marks_), std::end(marks_),
                       [](const RowMarks& m) { return VerdictOf(m) != VERDICT_NONE; });
}

WrittenReport StationSession::WriteReport(const platform::LocalTime& now)
{
    WrittenReport report;
    report.dateTime = ReportDateTimeText(now);
    report.fileName = ReportFileName(board_, report.dateTime);
    const uint16_t authentication =
        ReportAuthentication(report.fileName, ReadReportMultiplier(STATION_SETTINGS_FILE));
    TestVerdict verdicts[TEST_ROW_COUNT];
    for (int row = 0; row < TEST_ROW_COUNT; ++row) verdicts[row] = Verdict(row);
    report.text = ReportText(board_, tester_, report.dateTime, verdicts, authentication);

    RecordsSettings settings = ReadRecordsSettings(STATION_SETTINGS_FILE);
    std::string keyProblem;
    UseStationKey(STATION_SETTINGS_FILE, &settings, &keyProblem);
    const SessionRecord record = SessionRecordOf(tester_, board_, report.fileName, report.dateTime,
                                                 report.text, verdicts, activity_, settings);
    const KeptReport kept =
        WriteReportAndKeepRecord(record, report.fileName, report.text, settings, reportSteps_);
    if (!kept.written) {
        report.problem = kept.problem;
        return report;
    }
    report.written = true;
    reported_ = true;
    recordId_ = record.id;
    signature_ = kept.signature;
    recording_ = kept.recording;
    signProblem_ = !keyProblem.empty() ? keyProblem : kept.signProblem;
    return report;
}

namespace {

// The record's fate when the database did not answer in time or the tester stopped the wait:
// it is where it was kept (the spool, released there), and the send goes on by itself.
RecordingOutcome NotAnswered(RecordingOutcome kept, const RecordsSettings& settings, bool stopped)
{
    const std::string database = "the results database " + ShownLocation(settings.database);
    kept.problem = stopped ? "the wait for " + database + " was stopped"
                           : database + " did not answer within " +
                                 std::to_string(RECORDS_WAIT_LIMIT_MS / 1000) + " s";
    kept.waiting = RecordSpool(settings.spool).Waiting().size();
    if (kept.place == RecordPlace::None && kept.waiting == 0) kept.problem.clear();
    return kept;
}

}  // namespace

RecordingOutcome StationSession::SendWithin(const RecordsSettings& settings,
                                            const std::string& ownId, const RecordingOutcome& kept,
                                            const std::string& text)
{
    auto sent = std::make_shared<RecordingOutcome>();
    BeginWait(NO_ROW, WaitKind::Records, text, RECORDS_WAIT_LIMIT_MS);
    const bool finished = RunWithin(
        [sent, settings, ownId, kept] { *sent = ::SendWaitingRecords(settings, ownId, kept); },
        RECORDS_WAIT_LIMIT_MS, [this] { return StopRequested(); });
    events_->OnWaitEnds(NO_ROW);
    return finished ? *sent : NotAnswered(kept, settings, StopRequested());
}

std::string StationSession::RecordReport(const WrittenReport& report)
{
    if (!report.written || recordId_.empty()) return status_;
    const RecordingOutcome outcome = SendWithin(ReadRecordsSettings(STATION_SETTINGS_FILE),
                                                recordId_, recording_, RECORDING_TEXT);
    if (reportSteps_) reportSteps_(ReportStep::RecordsSent);
    status_ = RecordingStatusText(outcome);
    if (status_.empty()) status_ = "Session recorded in the results database.";
    if (!signProblem_.empty()) status_ = "Report not signed: " + signProblem_ + ". " + status_;
    events_->OnStatus(status_);
    return status_;
}

std::string StationSession::SendWaitingRecords()
{
    RecordsSettings settings = ReadRecordsSettings(STATION_SETTINGS_FILE);
    // The key is made at the first start, so that the first report is signed and the tester
    // can be shown where it lies.
    std::string keyProblem;
    UseStationKey(STATION_SETTINGS_FILE, &settings, &keyProblem);
    const FinishedSessions finished = FinishInterruptedSessions(settings.spool, ".");
    std::string text;
    if (!RecordSpool(settings.spool).Waiting().empty())
        text = RecordingStatusText(SendWithin(settings, "", RecordingOutcome(), SENDING_TEXT));
    for (const std::string& problem : finished.problems)
        text = "An interrupted session was not finished: " + problem + ". " + text;
    if (!keyProblem.empty()) text = "Reports are not signed: " + keyProblem + ". " + text;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) {
        status_ = text;
        events_->OnStatus(text);
    }
    return text;
}

std::string StationSession::StationKeyFile() const
{
    const RecordsSettings settings = ReadRecordsSettings(STATION_SETTINGS_FILE);
    std::string path =
        settings.keyFile.empty() ? DefaultStationKeyPath(STATION_SETTINGS_FILE) : settings.keyFile;
    char cwd[PATH_MAX];
    if (!path.empty() && path[0] != '/' && getcwd(cwd, sizeof cwd)) {
        if (path.rfind("./", 0) == 0) path = path.substr(2);
        path = std::string(cwd) + (std::string(cwd) == "/" ? "" : "/") + path;
    }
    return path;
}
