#include "station/engine/SessionRecording.h"

#include "station/engine/Report.h"
#include "station/records/SessionRecorder.h"

RowRecord RowRecordOf(int row, TestVerdict verdict, const RowActivity& activity)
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

SessionRecord SessionRecordOf(const std::string& tester, const std::string& board,
                              const std::string& fileName, const std::string& dateTime,
                              const std::string& text,
                              const TestVerdict (&verdicts)[TEST_ROW_COUNT],
                              const RowActivity (&rows)[TEST_ROW_COUNT],
                              const RecordsSettings& settings)
{
    SessionRecord record;
    record.id = NewRecordId();
    record.station = ValidUtf8(settings.station);
    record.tester = ValidUtf8(tester);
    record.board = ValidUtf8(board);
    record.testedAt = TestedAtFromReportDateTime(dateTime);
    record.reportName = ValidUtf8(fileName);
    record.reportText = ValidUtf8(text);
    record.recordedAt = UtcNowText();
    for (int row = 0; row < TEST_ROW_COUNT; ++row)
        record.rows.push_back(RowRecordOf(row, verdicts[row], rows[row]));
    return record;
}

std::string SignAndRecord(SessionRecord record, const std::string& fileName,
                          const std::string& text, const RecordsSettings& settings,
                          std::string* signature)
{
    std::string signProblem;
    const bool signedOk = SignReportFile(fileName, text, settings, &record.signature, &signProblem);
    *signature = record.signature;
    const RecordingOutcome outcome = RecordSession(record, settings);
    std::string status = RecordingStatusText(outcome);
    if (status.empty()) status = "Session recorded in the results database.";
    if (!signedOk) status = "Report not signed: " + signProblem + ". " + status;
    return status;
}

std::string SendSpooledRecords(const RecordsSettings& settings)
{
    return RecordingStatusText(SendWaitingRecords(settings));
}
