#include "station/dashboard/LineSummary.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <unordered_map>

#include "station/records/RecordStats.h"

using nlohmann::json;

namespace {

// Sessions made before the latest one read but stored after it (a station whose clock runs
// behind the others') are looked for this far back; one that arrives later still (from a
// spool, after the database was away) makes the counts disagree and the summary is read anew.
constexpr std::time_t kLateSeconds = 3600;
constexpr size_t kLatest = 12;

const char kSessionColumns[] = "id, board, station, tester, tested_at, overall";
const char kFailureQuery[] =
    "SELECT r.session_id, r.row_number, r.test, r.status_code, r.error_code, r.shown_text"
    " FROM sessions s JOIN session_rows r ON r.session_id = s.id"
    " WHERE s.overall = 'FAILED' AND r.verdict = 'FAILED'";

std::string Text(const SqlValue& v) { return v.value_or(""); }
long long Number(const SqlValue& v) { return v ? SqlNumber(*v) : 0; }
json OptionalJson(const std::optional<long long>& v) { return v ? json(*v) : json(nullptr); }

struct Tally {
    long long sessions = 0, failed = 0, first = 0, firstPassed = 0;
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

// "YYYY-MM-DD HH:MM:SS" less some seconds; empty (everything) when the text is no such time.
std::string Earlier(const std::string& time, std::time_t seconds)
{
    std::tm tm{};
    if (std::sscanf(time.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
        return "";
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::time_t t = timegm(&tm) - seconds;
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

bool ReadStamp(SqlConnection& db, std::string* lastRecordedAt, size_t* count, std::string* error)
{
    std::vector<SqlRow> rows;
    if (!db.Run("SELECT MAX(recorded_at), COUNT(*) FROM sessions", {}, &rows, error)) return false;
    *lastRecordedAt = rows.empty() ? "" : Text(rows[0][0]);
    *count = rows.empty() ? 0 : static_cast<size_t>(Number(rows[0][1]));
    return true;
}

}  // namespace

bool LineSummary::ReadFailures(SqlConnection& db, const std::string& condition,
                               const std::vector<SqlValue>& params,
                               std::vector<std::pair<std::string, Failure>>* failures,
                               std::string* error)
{
    std::vector<SqlRow> rows;
    if (!db.Run(kFailureQuery + condition, params, &rows, error)) return false;
    for (const SqlRow& r : rows) {
        Failure f;
        f.row = static_cast<int>(Number(r[1]));
        f.test = Text(r[2]);
        if (r[3]) f.status = SqlNumber(*r[3]);
        if (r[4]) f.error = SqlNumber(*r[4]);
        f.reason = FailureReason(Text(r[5]));
        failures->emplace_back(Text(r[0]), std::move(f));
    }
    return true;
}

std::shared_ptr<const LineSummary> LineSummary::Load(SqlConnection& db, std::string* error)
{
    // The stamp first: whatever is stored meanwhile is newer than it, and the next refresh
    // takes it in.
    auto summary = std::shared_ptr<LineSummary>(new LineSummary());
    size_t count = 0;
    std::vector<SqlRow> rows;
    std::vector<std::pair<std::string, Failure>> failures;
    if (!ReadStamp(db, &summary->lastRecordedAt_, &count, error) ||
        !db.Run(std::string("SELECT ") + kSessionColumns + " FROM sessions", {}, &rows, error) ||
        !ReadFailures(db, "", {}, &failures, error))
        return nullptr;
    std::unordered_map<std::string, std::vector<Failure>> failuresOf;
    for (auto& [id, f] : failures) failuresOf[id].push_back(std::move(f));
    summary->sessions_.reserve(rows.size());
    for (const SqlRow& r : rows) {
        Session s{Text(r[0]), Text(r[1]), Text(r[2]), Text(r[3]),
                  Text(r[4]), Text(r[5]), false,      {}};
        auto it = failuresOf.find(s.id);
        if (it != failuresOf.end()) s.failures = std::move(it->second);
        summary->ids_.insert(s.id);
        summary->sessions_.push_back(std::move(s));
    }
    summary->Settle();
    return summary;
}

std::shared_ptr<const LineSummary> LineSummary::Refreshed(SqlConnection& db,
                                                          std::string* error) const
{
    std::string lastRecordedAt;
    size_t count = 0;
    if (!ReadStamp(db, &lastRecordedAt, &count, error)) return nullptr;
    if (lastRecordedAt == lastRecordedAt_ && count == sessions_.size())
        return std::shared_ptr<const LineSummary>(shared_from_this());

    const std::string since = Earlier(lastRecordedAt_, kLateSeconds);
    std::vector<SqlRow> rows;
    std::vector<std::pair<std::string, Failure>> failures;
    if (!db.Run(std::string("SELECT ") + kSessionColumns + " FROM sessions WHERE recorded_at >= $1",
                {since}, &rows, error) ||
        !ReadFailures(db, " AND s.recorded_at >= $1", {since}, &failures, error))
        return nullptr;
    auto summary = std::shared_ptr<LineSummary>(new LineSummary(*this));
    summary->lastRecordedAt_ = lastRecordedAt;
    std::unordered_map<std::string, std::vector<Failure>> failuresOf;
    for (auto& [id, f] : failures) failuresOf[id].push_back(std::move(f));
    for (const SqlRow& r : rows) {
        Session s{Text(r[0]), Text(r[1]), Text(r[2]), Text(r[3]),
                  Text(r[4]), Text(r[5]), false,      {}};
        if (!summary->ids_.insert(s.id).second) continue;  // known already
        auto it = failuresOf.find(s.id);
        if (it != failuresOf.end()) s.failures = std::move(it->second);
        summary->sessions_.push_back(std::move(s));
    }
    if (summary->sessions_.size() != count) return Load(db, error);
    summary->Settle();
    return summary;
}

void LineSummary::Settle()
{
    std::sort(sessions_.begin(), sessions_.end(), [](const Session& a, const Session& b) {
        return TestedEarlier(a.testedAt, a.id, b.testedAt, b.id);
    });
    // In that order a board's first session is the first of its that comes.
    std::unordered_set<std::string> seen;
    stations_.clear();
    testers_.clear();
    for (Session& s : sessions_) {
        s.first = seen.insert(s.board).second;
        stations_.insert(s.station);
        testers_.insert(s.tester);
    }
}

std::pair<size_t, size_t> LineSummary::Range(const TimeWindow& window) const
{
    if (window.days <= 0) return {0, sessions_.size()};
    // As the database compares them: whole "YYYY-MM-DD HH:MM:SS" texts.
    const std::string from = window.firstDay + " 00:00:00", to = window.lastDay + " 23:59:59";
    const auto begin =
        std::lower_bound(sessions_.begin(), sessions_.end(), from,
                         [](const Session& s, const std::string& t) { return s.testedAt < t; });
    const auto end =
        std::upper_bound(begin, sessions_.end(), to,
                         [](const std::string& t, const Session& s) { return t < s.testedAt; });
    return {static_cast<size_t>(begin - sessions_.begin()),
            static_cast<size_t>(end - sessions_.begin())};
}

json LineSummary::Overview(const TimeWindow& window) const
{
    const auto [begin, end] = Range(window);
    Tally total;
    std::map<std::string, Tally> days, stations, testers;
    Tally* day = nullptr;
    std::string dayName;
    for (size_t i = begin; i < end; ++i) {
        const Session& s = sessions_[i];
        Tally t;
        t.sessions = 1;
        t.failed = s.overall == "FAILED";
        t.first = s.first;
        t.firstPassed = s.first && s.overall == "PASSED";
        // The sessions come in time order: a day's are together.
        if (!day || s.testedAt.compare(0, 10, dayName) != 0) {
            dayName = s.testedAt.substr(0, 10);
            day = &days[dayName];
        }
        for (Tally* sum : {&total, day, &stations[s.station], &testers[s.tester]}) {
            sum->sessions += t.sessions;
            sum->failed += t.failed;
            sum->first += t.first;
            sum->firstPassed += t.firstPassed;
        }
    }
    json latest = json::array();
    for (size_t i = sessions_.size(); i > 0 && latest.size() < kLatest; --i) {
        const Session& s = sessions_[i - 1];
        latest.push_back({{"id", s.id},
                          {"board", s.board},
                          {"station", s.station},
                          {"tester", s.tester},
                          {"tested_at", s.testedAt},
                          {"overall", s.overall}});
    }
    return {{"window", WindowJson(window)},          {"totals", total.Json()},
            {"days", Tallies(days, "day")},          {"stations", Tallies(stations, "station")},
            {"testers", Tallies(testers, "tester")}, {"latest", latest}};
}

json LineSummary::Failures(const TimeWindow& window) const
{
    struct Code {
        std::optional<long long> status, error;
        long long count = 0;
        std::map<std::string, long long> reasons;
    };
    struct Test {
        int row = 0;
        long long count = 0;
        std::map<std::pair<std::optional<long long>, std::optional<long long>>, Code> codes;
    };
    std::map<std::string, Test> tests;
    long long rows = 0, failedSessions = 0;
    const auto [begin, end] = Range(window);
    for (size_t i = begin; i < end; ++i) {
        const Session& s = sessions_[i];
        failedSessions += s.overall == "FAILED";
        for (const Failure& f : s.failures) {
            Test& test = tests[f.test];
            if (test.count == 0 || f.row < test.row) test.row = f.row;
            ++test.count;
            Code& code = test.codes[{f.status, f.error}];
            code.status = f.status;
            code.error = f.error;
            ++code.count;
            ++code.reasons[f.reason];
            ++rows;
        }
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
            codesJson.push_back({{"status_code", OptionalJson(c->status)},
                                 {"error_code", OptionalJson(c->error)},
                                 {"count", c->count},
                                 {"reasons", reasonsJson}});
        }
        testsJson.push_back(
            {{"test", name}, {"row", test->row}, {"count", test->count}, {"codes", codesJson}});
    }
    return {{"window", WindowJson(window)},
            {"failed_sessions", failedSessions},
            {"failed_rows", rows},
            {"tests", testsJson}};
}

json LineSummary::Names() const
{
    return {{"stations", json(stations_)}, {"testers", json(testers_)}};
}
