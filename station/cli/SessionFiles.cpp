#include "station/cli/SessionFiles.h"

#include <nlohmann/json.hpp>

#include "platform/NewFile.h"
#include "station/engine/Report.h"
#include "station/engine/SessionRecording.h"
#include "station/records/RecordExport.h"
#include "station/records/RecordJson.h"

SessionRecord RunsRecord(const StationSession& session, const WrittenReport& report,
                         const std::string& station)
{
    SessionRecord r;
    // The stored record's id, so that the records tool finds this session by it.
    r.id = session.RecordId().empty() ? NewRecordId() : session.RecordId();
    r.station = ValidUtf8(station);
    r.tester = ValidUtf8(session.Tester());
    r.board = ValidUtf8(session.BoardNumber());
    r.testedAt = TestedAtFromReportDateTime(report.dateTime);
    r.reportName = report.written ? ValidUtf8(report.fileName) : std::string();
    r.reportText = report.written ? ValidUtf8(report.text) : std::string();
    r.signature = session.Signature();
    r.recordedAt = UtcNowText();
    for (const RowRun& run : session.Runs())
        r.rows.push_back(RowRecordOf(run.row, run.verdict, run.activity));
    return r;
}

std::string SessionJunit(const SessionRecord& runs) { return RecordsToJunit({runs}); }

std::string SessionResult(const StationSession& session)
{
    bool ran[TEST_ROW_COUNT] = {};
    for (const RowRun& run : session.Runs()) ran[run.row] = true;
    bool failed = false, undecided = false;
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        if (!ran[row]) continue;
        failed |= session.Verdict(row) == VERDICT_FAIL;
        undecided |= session.Verdict(row) != VERDICT_PASS && session.Verdict(row) != VERDICT_FAIL;
    }
    if (failed) return "FAILED";
    return undecided ? "INCOMPLETE" : "PASSED";
}

std::string SessionJson(const SessionRecord& runs, const StationSession& session,
                        const WrittenReport& report, const std::string& port,
                        const std::string& recording, int exitStatus)
{
    nlohmann::json j = nlohmann::json::parse(RecordToJson(runs));
    j["result"] = SessionResult(session);
    j["exit_status"] = exitStatus;
    j["port"] = ValidUtf8(port);
    j["report_written"] = report.written;
    j["recording"] = ValidUtf8(recording);
    nlohmann::json rows = nlohmann::json::array();
    for (int row = 0; row < TEST_ROW_COUNT; ++row)
        rows.push_back({{"row", row},
                        {"test", kTestList[row].name},
                        {"verdict", ReportOutcomeWord(session.Verdict(row))}});
    j["report_rows"] = rows;
    return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool WriteSessionFile(const std::string& path, const std::string& text, std::string* why)
{
    std::string reason;
    if (platform::WriteNewFile(path, text, std::nullopt, &reason)) return true;
    *why = path + ": " + reason;
    return false;
}
