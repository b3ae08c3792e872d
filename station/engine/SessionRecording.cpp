#include "station/engine/SessionRecording.h"

#include <unistd.h>

#include <climits>
#include <memory>

#include "platform/NewFile.h"
#include "station/engine/BoundedWork.h"
#include "station/engine/Report.h"
#include "station/records/DurableFile.h"
#include "station/records/PendingRecord.h"
#include "station/records/ReportSignature.h"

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

namespace {

// The spool cannot keep the record: it goes to the database directly, within the limit a
// tester waits for the database.
RecordingOutcome StoreWithin(const SessionRecord& record, const RecordsSettings& settings,
                             const std::string& spoolProblem)
{
    auto stored = std::make_shared<RecordingOutcome>();
    if (RunWithin([stored, record, settings,
                   spoolProblem] { *stored = StoreDirectly(record, settings, spoolProblem); },
                  RECORDS_LIMIT_MS, nullptr))
        return *stored;
    RecordingOutcome unknown;
    unknown.place = RecordPlace::Nowhere;
    unknown.placeProblem = "the results database did not answer within " +
                           std::to_string(RECORDS_LIMIT_MS / 1000) + " s; " + spoolProblem;
    return unknown;
}

std::string CurrentFolder()
{
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

}  // namespace

KeptReport WriteReportAndKeepRecord(SessionRecord record, const std::string& fileName,
                                    const std::string& text, const RecordsSettings& settings,
                                    const std::function<void(ReportStep)>& step)
{
    auto done = [&step](ReportStep s) {
        if (step) step(s);
    };
    KeptReport kept;
    const bool meantToSign = !settings.keyFile.empty();
    if (!SignReportText(text, settings, &record.signature, &kept.signProblem))
        record.signature.clear();

    const std::string folder = CurrentFolder();
    const std::string reportPath = folder == "/" ? "/" + fileName : folder + "/" + fileName;
    PendingRecord pending;
    std::string spoolProblem;
    if (pending.Put(settings.spool, record, reportPath, text, &spoolProblem))
        kept.recording.place = RecordPlace::Spool;
    else
        kept.recording = StoreWithin(record, settings, spoolProblem);
    done(ReportStep::RecordKept);

    std::string why;
    const std::string sigFile = SignatureFileName(fileName);
    if (!record.signature.empty() &&
        !WriteFileDurably(sigFile, SignatureFileText(record.signature), &why)) {
        kept.signProblem = "the signature file " + sigFile + " was not written: " + why;
    } else {
        kept.signature = record.signature;
    }
    done(ReportStep::SignatureWritten);
    if (meantToSign && kept.signature.empty() && kept.signProblem.empty())
        kept.signProblem = "no signature was made";

    // A new file takes the name: whatever lies there (an older report, a link) is replaced,
    // never written through.
    if (!platform::WriteNewFile(fileName, text, std::nullopt, &why)) {
        kept.problem = "The report file " + fileName + " was not written: " + why + ".";
        pending.Withdraw();
        if (!kept.signature.empty()) ::unlink(sigFile.c_str());
        return kept;
    }
    kept.written = true;
    done(ReportStep::ReportNamed);
    // Should the release fail, the record stays pending and the next start releases it.
    if (pending.Kept() && !pending.Release(&why)) kept.recording.problem = why;
    done(ReportStep::RecordReleased);
    return kept;
}
