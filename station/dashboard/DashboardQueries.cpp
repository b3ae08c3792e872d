#include "station/dashboard/DashboardQueries.h"

#include <cstdio>
#include <ctime>
#include <map>

#include "station/dashboard/Days.h"
#include "station/records/ReportSignature.h"

using nlohmann::json;

namespace {

const char kSummaryColumns[] = "id, board, station, tester, tested_at, overall";

std::string Text(const SqlValue& v) { return v.value_or(""); }
long long Number(const SqlValue& v) { return v ? SqlNumber(*v) : 0; }

// A row of kSummaryColumns.
json Summary(const SqlRow& r)
{
    return {{"id", Text(r[0])},     {"board", Text(r[1])},     {"station", Text(r[2])},
            {"tester", Text(r[3])}, {"tested_at", Text(r[4])}, {"overall", Text(r[5])}};
}

// The sessions of a board, a time range, a filter, ...: "WHERE 1 = 1 AND ...".
std::string Where(const RecordFilter& filter, std::vector<SqlValue>* params)
{
    return " WHERE 1 = 1" + RecordFilterConditions(filter, params);
}

json SignatureJson(const SessionRecord& r, const std::optional<std::string>& key)
{
    auto state = [](const char* word, const char* text) {
        return json{{"state", word}, {"text", text}};
    };
    if (r.imported) return state("imported", "none: imported from an old report");
    if (r.signature.empty()) return state("unsigned", "none: the station had no key");
    if (!key) return state("unchecked", "signed, but this server has no key to check it");
    if (SignatureMatches(r.reportText, r.signature, *key))
        return state("genuine", "checks: the report is as the station signed it");
    return state("not-genuine", "DOES NOT CHECK: the report is not what the station signed");
}

}  // namespace

RecordFilter TimeWindow::Filter() const
{
    RecordFilter f;
    f.from = firstDay;
    f.to = lastDay;
    return f;
}

TimeWindow LastDays(int days, const platform::LocalTime& today)
{
    TimeWindow w;
    if (days <= 0) return w;
    w.days = days;
    const std::time_t last = NoonOf(today);
    w.lastDay = DayOf(last);
    w.firstDay = DayOf(last - static_cast<std::time_t>(days - 1) * 86400);
    return w;
}

bool SessionsAnswer(SqlConnection& db, const SessionPage& page, json* answer, std::string* error)
{
    std::vector<SqlValue> params;
    const std::string where = Where(page.filter, &params);
    std::vector<SqlRow> total, rows;
    if (!db.Run("SELECT COUNT(*) FROM sessions" + where, params, &total, error)) return false;
    params.push_back(std::to_string(page.limit));
    params.push_back(std::to_string(page.offset));
    const std::string limit = std::to_string(params.size() - 1);
    const std::string offset = std::to_string(params.size());
    if (!db.Run(std::string("SELECT ") + kSummaryColumns + " FROM sessions" + where +
                    " ORDER BY tested_at DESC, id DESC LIMIT CAST($" + limit +
                    " AS INTEGER) OFFSET CAST($" + offset + " AS INTEGER)",
                params, &rows, error))
        return false;
    json sessions = json::array();
    for (const SqlRow& r : rows) sessions.push_back(Summary(r));
    *answer = {{"total", total.empty() ? 0 : Number(total[0][0])},
               {"offset", page.offset},
               {"limit", page.limit},
               {"sessions", sessions}};
    return true;
}

bool BoardAnswer(SqlConnection& db, const std::string& board, json* answer, std::string* error)
{
    std::vector<SqlRow> sessions, rows;
    if (!db.Run(std::string("SELECT ") + kSummaryColumns +
                    " FROM sessions WHERE board = $1 ORDER BY tested_at, id",
                {board}, &sessions, error) ||
        !db.Run("SELECT r.session_id, r.row_number, r.test, r.verdict, r.shown_text"
                " FROM session_rows r JOIN sessions s ON s.id = r.session_id"
                " WHERE s.board = $1 ORDER BY r.session_id, r.row_number",
                {board}, &rows, error))
        return false;
    std::map<std::string, json> rowsOf;
    std::map<long long, std::string> tests;
    for (const SqlRow& r : rows) {
        json& list = rowsOf[Text(r[0])];
        if (list.is_null()) list = json::array();
        list.push_back(
            {{"row", Number(r[1])}, {"verdict", Text(r[3])}, {"shown_text", Text(r[4])}});
        tests.emplace(Number(r[1]), Text(r[2]));
    }
    json sessionsJson = json::array();
    for (const SqlRow& s : sessions) {
        json entry = Summary(s);
        auto it = rowsOf.find(Text(s[0]));
        entry["rows"] = it == rowsOf.end() ? json::array() : it->second;
        sessionsJson.push_back(std::move(entry));
    }
    json testsJson = json::array();
    for (const auto& [row, name] : tests) testsJson.push_back({{"row", row}, {"test", name}});
    *answer = {{"board", board}, {"tests", testsJson}, {"sessions", sessionsJson}};
    return true;
}

bool SessionAnswer(RecordStore& store, const std::string& id, const std::optional<std::string>& key,
                   json* answer, bool* found, std::string* error)
{
    SessionRecord r;
    *found = false;
    if (!store.Get(id, &r, error)) return error->empty();
    *found = true;
    json rows = json::array();
    for (const RowRecord& row : r.rows) {
        auto optional = [](const std::optional<int64_t>& v) {
            return v ? json(*v) : json(nullptr);
        };
        rows.push_back({{"row", row.row},
                        {"test", row.test},
                        {"verdict", row.verdict},
                        {"shown_text", row.shownText},
                        {"status_code", optional(row.statusCode)},
                        {"error_code", optional(row.errorCode)},
                        {"data_words", row.dataWords},
                        {"duration_ms", row.durationMs}});
    }
    *answer = {{"id", r.id},
               {"board", r.board},
               {"station", r.station},
               {"tester", r.tester},
               {"tested_at", r.testedAt},
               {"overall", OverallResult(r)},
               {"report_name", r.reportName},
               {"report_text", r.reportText},
               {"imported", r.imported},
               {"recorded_at", r.recordedAt},
               {"signature", SignatureJson(r, key)},
               {"rows", rows}};
    return true;
}
