#include "station/dashboard/DashboardQueries.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "station/records/RecordStats.h"
#include "station/records/ReportSignature.h"

using nlohmann::json;

namespace {

// Whether a session is its board's first: no session of the board comes before it (by time,
// then id, as `stats` orders them). The board's index answers it.
const char kIsFirst[] =
    "CASE WHEN EXISTS (SELECT 1 FROM sessions e WHERE e.board = s.board AND"
    " (e.tested_at < s.tested_at OR (e.tested_at = s.tested_at AND e.id < s.id)))"
    " THEN 0 ELSE 1 END";

const char kSummaryColumns[] = "id, board, station, tester, tested_at, overall";

std::string Text(const SqlValue& v) { return v.value_or(""); }
long long Number(const SqlValue& v) { return v ? SqlNumber(*v) : 0; }
json OptionalNumber(const SqlValue& v) { return v ? json(SqlNumber(*v)) : json(nullptr); }

// A row of kSummaryColumns.
json Summary(const SqlRow& r)
{
    return {{"id", Text(r[0])},     {"board", Text(r[1])},     {"station", Text(r[2])},
            {"tester", Text(r[3])}, {"tested_at", Text(r[4])}, {"overall", Text(r[5])}};
}

struct Tally {
    long long sessions = 0, failed = 0, first = 0, firstPassed = 0;
    void Add(const Tally& t)
    {
        sessions += t.sessions;
        failed += t.failed;
        first += t.first;
        firstPassed += t.firstPassed;
    }
    json Json() const
    {
        // The percentage as stats writes it, so that page and command show the same figure.
        return {{"sessions", sessions},
                {"failed", failed},
                {"first", first},
                {"first_passed", firstPassed},
                {"first_pass_yield", YieldPercent(firstPassed, first)}};
    }
};

json Tallies(const std::map<std::string, Tally>& tallies, const char* key)
{
    json list = json::array();
    for (const auto& [name, tally] : tallies) {
        json entry = tally.Json();
        entry[key] = name;
        list.push_back(std::move(entry));
    }
    return list;
}

json WindowJson(const TimeWindow& w)
{
    return {{"days", w.days}, {"first_day", w.firstDay}, {"last_day", w.lastDay}};
}

std::string DayText(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday);
    return text;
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
    // Day arithmetic at noon UTC: no leap second or time zone can move it to another day.
    std::tm tm{};
    tm.tm_year = today.year - 1900;
    tm.tm_mon = today.month - 1;
    tm.tm_mday = today.day;
    tm.tm_hour = 12;
    const std::time_t last = timegm(&tm);
    w.lastDay = DayText(last);
    w.firstDay = DayText(last - static_cast<std::time_t>(days - 1) * 86400);
    return w;
}

bool OverviewAnswer(SqlConnection& db, const TimeWindow& window, json* answer, std::string* error)
{
    std::vector<SqlValue> params;
    const std::string where = Where(window.Filter(), &params);
    std::vector<SqlRow> groups;
    if (!db.Run("SELECT day, station, tester, overall, is_first, COUNT(*) FROM"
                " (SELECT substr(tested_at, 1, 10) AS day, station, tester, overall, " +
                    std::string(kIsFirst) + " AS is_first FROM sessions s" + where +
                    ") t GROUP BY day, station, tester, overall, is_first",
                params, &groups, error))
        return false;
    Tally total;
    std::map<std::string, Tally> days, stations, testers;
    for (const SqlRow& g : groups) {
        const long long count = Number(g[5]);
        const bool first = Number(g[4]) != 0;
        Tally t;
        t.sessions = count;
        t.failed = Text(g[3]) == "FAILED" ? count : 0;
        t.first = first ? count : 0;
        t.firstPassed = first && Text(g[3]) == "PASSED" ? count : 0;
        total.Add(t);
        days[Text(g[0])].Add(t);
        stations[Text(g[1])].Add(t);
        testers[Text(g[2])].Add(t);
    }

    std::vector<SqlRow> latest;
    if (!db.Run(std::string("SELECT ") + kSummaryColumns +
                    " FROM sessions ORDER BY tested_at DESC, id DESC LIMIT 12",
                {}, &latest, error))
        return false;
    json latestJson = json::array();
    for (const SqlRow& r : latest) latestJson.push_back(Summary(r));

    *answer = {{"window", WindowJson(window)},          {"totals", total.Json()},
               {"days", Tallies(days, "day")},          {"stations", Tallies(stations, "station")},
               {"testers", Tallies(testers, "tester")}, {"latest", latestJson}};
    return true;
}

bool FailuresAnswer(SqlConnection& db, const TimeWindow& window, json* answer, std::string* error)
{
    std::vector<SqlValue> params;
    const std::string where = Where(window.Filter(), &params);
    std::vector<SqlRow> groups, failed;
    if (!db.Run("SELECT r.row_number, r.test, r.status_code, r.error_code, r.shown_text, COUNT(*)"
                " FROM sessions s JOIN session_rows r ON r.session_id = s.id" +
                    where +
                    " AND s.overall = 'FAILED' AND r.verdict = 'FAILED'"
                    " GROUP BY r.row_number, r.test, r.status_code, r.error_code, r.shown_text",
                params, &groups, error) ||
        !db.Run("SELECT COUNT(*) FROM sessions" + where + " AND overall = 'FAILED'", params,
                &failed, error))
        return false;

    struct Code {
        SqlValue status, error;
        long long count = 0;
        std::map<std::string, long long> reasons;
    };
    struct Test {
        long long row = 0, count = 0;
        std::map<std::pair<SqlValue, SqlValue>, Code> codes;
    };
    std::map<std::string, Test> tests;
    long long rows = 0;
    for (const SqlRow& g : groups) {
        const long long count = Number(g[5]);
        Test& test = tests[Text(g[1])];
        if (test.count == 0 || Number(g[0]) < test.row) test.row = Number(g[0]);
        test.count += count;
        Code& code = test.codes[{g[2], g[3]}];
        code.status = g[2];
        code.error = g[3];
        code.count += count;
        code.reasons[FailureReason(Text(g[4]))] += count;
        rows += count;
    }

    // Most frequent first; equal counts in the order of the test list, of the codes.
    std::vector<std::pair<std::string, const Test*>> ordered;
    for (const auto& [name, test] : tests) ordered.emplace_back(name, &test);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.second->count != b.second->count ? a.second->count > b.second->count
                                                  : a.second->row < b.second->row;
    });
    json testsJson = json::array();
    for (const auto& [name, test] : ordered) {
        std::vector<const Code*> codes;
        for (const auto& entry : test->codes) codes.push_back(&entry.second);
        std::stable_sort(codes.begin(), codes.end(),
                         [](const Code* a, const Code* b) { return a->count > b->count; });
        json codesJson = json::array();
        for (const Code* c : codes) {
            std::vector<std::pair<std::string, long long>> reasons(c->reasons.begin(),
                                                                   c->reasons.end());
            std::stable_sort(reasons.begin(), reasons.end(),
                             [](const auto& a, const auto& b) { return a.second > b.second; });
            json reasonsJson = json::array();
            for (const auto& [reason, count] : reasons)
                reasonsJson.push_back({{"reason", reason}, {"count", count}});
            codesJson.push_back({{"status_code", OptionalNumber(c->status)},
                                 {"error_code", OptionalNumber(c->error)},
                                 {"count", c->count},
                                 {"reasons", reasonsJson}});
        }
        testsJson.push_back(
            {{"test", name}, {"row", test->row}, {"count", test->count}, {"codes", codesJson}});
    }
    *answer = {{"window", WindowJson(window)},
               {"failed_sessions", failed.empty() ? 0 : Number(failed[0][0])},
               {"failed_rows", rows},
               {"tests", testsJson}};
    return true;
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

bool NamesAnswer(SqlConnection& db, json* answer, std::string* error)
{
    std::vector<SqlRow> pairs;
    if (!db.Run("SELECT station, tester FROM sessions GROUP BY station, tester", {}, &pairs, error))
        return false;
    std::map<std::string, bool> stations, testers;
    for (const SqlRow& p : pairs) {
        stations[Text(p[0])] = true;
        testers[Text(p[1])] = true;
    }
    json s = json::array(), t = json::array();
    for (const auto& entry : stations) s.push_back(entry.first);
    for (const auto& entry : testers) t.push_back(entry.first);
    *answer = {{"stations", s}, {"testers", t}};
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

bool StampAnswer(SqlConnection& db, json* answer, std::string* error)
{
    std::vector<SqlRow> count;
    if (!db.Run("SELECT COUNT(*) FROM sessions", {}, &count, error)) return false;
    *answer = {{"sessions", count.empty() ? 0 : Number(count[0][0])}};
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
