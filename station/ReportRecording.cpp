// The session record of a written report: built from the report's lines and what the panel
// saw on each row, then signed, spooled and sent (records/SessionRecorder.h).
#include "station/BoardTestDlg.h"
#include "station/Report.h"
#include "station/records/SessionRecorder.h"

namespace {

RowRecord RowOf(int row, TestVerdict verdict, const RowActivity& activity)
{
    RowRecord r;
    r.row = row;
    r.test = kTestList[row].name;
    r.verdict = ReportOutcomeWord(verdict);
    r.shownText = ValidUtf8(activity.shownText);
    r.durationMs = activity.durationMs;
    if (activity.replied) {
        const BoardReply& reply = activity.reply;
        r.statusCode = reply.words[REPLY_STATUS];
        r.errorCode = reply.words[REPLY_ERROR];
        const int32_t count = reply.words[REPLY_DATA_COUNT];
        for (int32_t i = 0; i < count && i < MAX_REPLY_DATA_WORDS; ++i)
            r.dataWords.push_back(reply.words[REPLY_FIRST_DATA + i]);
    }
    return r;
}

}  // namespace

void CBoardTestDlg::RecordReport(const std::string& fileName, const std::string& dateTime,
                                 const std::string& text)
{
    const RecordsSettings settings = ReadRecordsSettings(STATION_SETTINGS_FILE);
    SessionRecord record;
    record.id = NewRecordId();
    record.station = ValidUtf8(settings.station);
    record.tester = ValidUtf8(m_app.m_strTester);
    record.board = ValidUtf8(m_app.m_strBoardNumber);
    record.testedAt = TestedAtFromReportDateTime(dateTime);
    record.reportName = ValidUtf8(fileName);
    record.reportText = ValidUtf8(text);
    record.recordedAt = UtcNowText();
    for (int row = 0; row < TEST_ROW_COUNT; ++row)
        record.rows.push_back(RowOf(row, Verdict(row), m_rowActivity[row]));

    std::string signProblem;
    const bool signedOk = SignReportFile(fileName, text, settings, &record.signature, &signProblem);
    const RecordingOutcome outcome = RecordSession(record, settings);
    std::string status = RecordingStatusText(outcome);
    if (status.empty()) status = "Session recorded in the results database.";
    if (!signedOk) status = "Report not signed: " + signProblem + ". " + status;
    ShowStatus(status);
}

void CBoardTestDlg::SendWaitingRecords()
{
    const std::string status =
        RecordingStatusText(::SendWaitingRecords(ReadRecordsSettings(STATION_SETTINGS_FILE)));
    if (!status.empty()) ShowStatus(status);
}
