// The records dashboard at a line's scale: SESSIONS sessions (a year of two lines of three
// benches, weekdays, two shifts) in SQLite and in a private PostgreSQL server, each served by
// `benchmate-records serve`. Every question the pages ask the API, asked again and again with
// other boards, testers, days and pages, timed from request to whole answer: the 95th
// percentile against 100 ms. The overview page in headless Chromium, from the start of its
// navigation until it stands complete (data drawn, chart included): the 95th percentile of
// its loads against 1 s. Then the same questions once more on the schema without its index
// migration (version 2's indexes), against the figure with it.
//
//   bench_dashboard [SESSIONS]      default 100000
//
// Prints rows per database and the figures dashboard_p95_ms and dashboard_page_ms (the worse
// database); per-question figures go to stderr.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/BenchOutput.h"
#include "platform/Clock.h"
#include "station/dashboard/Days.h"
#include "station/dashboard/tests/support/Browser.h"
#include "station/dashboard/tests/support/ChildOutput.h"
#include "station/engine/Report.h"
#include "station/records/RecordStore.h"
#include "station/records/ReportSignature.h"
#include "station/records/tests/PostgresServer.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempFolder.h"

namespace {

// Both goals enter the output only as the divisor of a share. A missed goal prints a share above
// 1, and the exit code stays 0.
constexpr double kAnswerGoalMs = 100;
constexpr double kPageGoalMs = 1000;
// With the 18 questions of Questions, 20 rounds give 360 timings per database.
constexpr int kRounds = 20;
// Fewer rounds than with the indexes: 18 questions times 3 give 54 timings.
constexpr int kRoundsWithoutMigration = 3;
constexpr int kPageLoads = 20;
const char kKey[] = "bench-station-key-0123456789";

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Nearest-rank percentile: the result is a measured value, never one interpolated between two.
// With 20 values and p = 0.95 the rank is 19, so index 18, the second largest; p = 1.0 gives the
// maximum. The vector is taken by value because it gets sorted, and the caller's list keeps its
// order. An empty list gives 0.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t at = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(at, v.size() - 1)];
}

// At least two digits: 5 becomes "05" and 15 stays "15". Used for months, days and error codes.
std::string Two(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// A year of a line as the stations would have recorded it.
struct Line {
    // In the order they were made, the oldest day first. Each new board number enters boards once,
    // however often that board is tested again, so a random pick from boards favours no board for
    // its retests.
    std::vector<SessionRecord> records;
    std::vector<std::string> boards, testers, stations, days;
};

// Builds the sessions day by day up to today. Each session draws its station, whether it retests a
// failed board, and which row fails, if one does; the report texts and the signature are then
// derived from those. At most one row fails per session.
Line MakeLine(size_t count, const platform::LocalTime& today)
{
    // A fixed seed: the draws repeat from run to run, so two runs with the same count on the same
    // day store the same mix of boards, testers and failures.
    std::mt19937 random(2024);
    auto chance = [&](double p) { return std::uniform_real_distribution<>(0, 1)(random) < p; };
    auto between = [&](int a, int b) { return std::uniform_int_distribution<>(a, b)(random); };
    Line line;
    for (int l = 1; l <= 2; ++l)
        for (int b = 1; b <= 3; ++b)
            line.stations.push_back("line-" + std::to_string(l) + "-bench-" + std::to_string(b));
    for (const char* t : {"JD", "AK", "MR", "SL", "TB", "EW", "PK", "RN", "CH", "LM", "OS", "VD"})
        line.testers.push_back(t);
    // Rows' failures, most often FLASH; the codes the board gives for each.
    const int failingRows[] = {3, 3, 3, 3, 2, 2, 4, 5, 6, 7, 7, 8, 9, 0};
    // About 380 sessions a weekday, rounded up: 100000 sessions ask for 264 weekdays. These become
    // 264 * 7 / 5 + 2 = 371 calendar days, which hold 265 weekdays. The 2 extra days make up for
    // the rounding and for a span that falls on a weekend, so that dayNoons is not left empty; it
    // is a divisor below.
    const int weekdays = static_cast<int>((count + 379) / 380);
    const int calendarDays = weekdays * 7 / 5 + 2;
    const std::time_t last = NoonOf(today);
    std::vector<std::time_t> dayNoons;
    // Counts down from the oldest day, so dayNoons rises in time. Steps of 86400 seconds read back
    // with gmtime_r have no daylight saving shift in them.
    for (int d = calendarDays - 1; d >= 0; --d) {
        const std::time_t t = last - static_cast<std::time_t>(d) * 86400;
        std::tm tm{};
        gmtime_r(&t, &tm);
        if (tm.tm_wday != 0 && tm.tm_wday != 6) dayNoons.push_back(t);
    }
    // Failed boards waiting for another test, used as a stack: the latest failure comes back
    // first.
    std::vector<std::string> comeBack;
    int nextBoard = 1;
    for (size_t i = 0; i < count; ++i) {
        // Spreads the sessions evenly over the weekdays. With 100000 sessions and 265 days,
        // sessions 0 to 377 fall on day 0 and session 378 starts day 1; the last index gives 99999
        // * 265 / 100000 = 264, the last day.
        const size_t dayIndex = i * dayNoons.size() / count;
        // Rounded up, so that the time slots stay within the 16 hours (57600 s): 100000 / 265 + 1
        // = 378 slots, about 152 s apart, the last one starting at 21:57:27.
        const size_t perDay = count / dayNoons.size() + 1;
        // 06:00 to 22:00, the day's sessions in order.
        const std::time_t at =
            dayNoons[dayIndex] - 6 * 3600 + static_cast<std::time_t>((i % perDay) * 57600 / perDay);
        std::tm tm{};
        gmtime_r(&at, &tm);
        const platform::LocalTime when{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                       tm.tm_hour,        tm.tm_min,     tm.tm_sec};
        SessionRecord r;
        r.id = NewRecordId();
        // The bounds 0 to 5 rely on the six stations pushed above; adding a line or a bench means
        // changing them too.
        const size_t station = static_cast<size_t>(between(0, 5));
        r.station = line.stations[station];
        // On one day the six stations and two shifts give 12 different sums, one for each of the
        // 12 testers, so nobody works at two stations. Station 5 after 14:00 on day 0 gives 5 * 2
        // + 1 + 0 = 11, the last tester; each further weekday moves everyone on by one.
        r.tester =
            line.testers[(station * 2 + (tm.tm_hour >= 14) + dayIndex) % line.testers.size()];
        // The empty check comes first: it guards back() and pop_back() below, and no random number
        // is drawn while no board is waiting.
        const bool retest = !comeBack.empty() && chance(0.5);
        if (retest) {
            r.board = comeBack.back();
            comeBack.pop_back();
        } else {
            char number[32];
            std::snprintf(number, sizeof number, "B24-%06d", nextBoard++);
            r.board = number;
            line.boards.push_back(r.board);
        }
        // failingRows lists a row several times to weight it: row 3 has 4 of the 14 entries. The
        // bounds 0 to 13 must follow the array's length. -1 matches no row, so the session passes.
        const int failing = chance(retest ? 0.15 : 0.11) ? failingRows[between(0, 13)] : -1;
        // One failed board in ten does not come back. A failed retest can return here as well, so
        // a board may have more than two sessions.
        if (failing >= 0 && chance(0.9)) comeBack.push_back(r.board);
        // One text feeds the stored time, the report's file name and the report itself, so the
        // three agree.
        const std::string dateTime = ReportDateTimeText(when);
        r.testedAt = TestedAtFromReportDateTime(dateTime);
        r.reportName = ReportFileName(r.board, dateTime);
        r.recordedAt = r.testedAt;
        TestVerdict verdicts[TEST_ROW_COUNT];
        for (int row = 0; row < TEST_ROW_COUNT; ++row) {
            RowRecord rr;
            rr.row = row;
            rr.test = kTestList[row].name;
            const bool fails = row == failing;
            verdicts[row] = fails ? VERDICT_FAIL : VERDICT_PASS;
            rr.verdict = fails ? "FAILED" : "PASSED";
            rr.durationMs = between(800, 45000);
            // Rows without a board test keep their status and error codes unset, which Fill stores
            // differently from a 0.
            if (kTestList[row].boardTestCode == NO_BOARD_TEST) {
                rr.shownText =
                    rr.test + (fails ? " FAILED" : " PASSED") + ": Result determined by operator";
            } else if (fails) {
                rr.statusCode = 1;
                // Row 3 gets multiples of three, 3 to 18; other rows get 1 to 6. A draw of 5 in
                // row 3 reads "Error Code: 15".
                rr.errorCode = between(1, 6) * (row == 3 ? 3 : 1);
                rr.shownText = rr.test + " FAILED: Status Code: 01, Error Code: " +
                               Two(static_cast<int>(*rr.errorCode));
            } else {
                rr.statusCode = 0;
                rr.errorCode = 0;
                rr.shownText = rr.test + " PASSED.";
                // Data words and shown text must tell the same: 2 switches on (1 and 3), then 3
                // off (2, 4 and 5). A change to one needs the same change in the other.
                if (row == 4) {
                    rr.dataWords = {2, 1, 3, 3, 2, 4, 5};
                    rr.shownText = "Switches Test PASSED.. INFO: ON=1,3.OFF=2,4,5.";
                }
            }
            r.rows.push_back(std::move(rr));
        }
        r.reportText = ReportText(r.board, r.tester, dateTime, verdicts,
                                  ReportAuthentication(r.reportName, DEFAULT_REPORT_MULTIPLIER));
        // The signature is taken over the finished report text, so nothing may alter reportText
        // after this.
        r.signature = SignReport(r.reportText, kKey);
        line.records.push_back(std::move(r));
    }
    for (std::time_t t : dayNoons) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        // The YYYY-MM-DD form that the from and to parameters of the sessions question take. Only
        // weekdays that could be given sessions are listed.
        line.days.push_back(std::to_string(tm.tm_year + 1900) + "-" + Two(tm.tm_mon + 1) + "-" +
                            Two(tm.tm_mday));
    }
    return line;
}

// Many sessions a statement, many statements a transaction: the same rows RecordStore::Add
// writes, in a fraction of the time. SQLite takes one row a statement (its parameters are
// looked up by name), PostgreSQL forty sessions.
bool Fill(SqlConnection& db, const std::vector<SessionRecord>& records, size_t perStatement,
          std::string* error)
{
    // Keeps a missing code apart from a code of 0: a passed board test stores "0", an operator's
    // row the empty SqlValue.
    auto optional = [](const std::optional<int64_t>& v) {
        return v ? SqlValue(std::to_string(*v)) : SqlValue();
    };
    // One transaction for each 5000 sessions: 100000 sessions take 20 commits. A failing statement
    // returns before its COMMIT, and the caller gives up on that database.
    for (size_t start = 0; start < records.size(); start += 5000) {
        if (!db.BeginWrite(false, error)) return false;
        const size_t end = std::min(records.size(), start + 5000);
        for (size_t at = start; at < end; at += perStatement) {
            std::string sessions = "INSERT INTO sessions (id, station, tester, board, tested_at, "
                                   "overall, report_name, report_text, signature, imported, "
                                   "recorded_at) VALUES ";
            std::string rows = "INSERT INTO session_rows (session_id, row_number, test, verdict, "
                               "shown_text, status_code, error_code, data_words, duration_ms) "
                               "VALUES ";
            // Parameters of the two statements, each numbered from $1. A session takes 11 and each
            // of its rows 9, so perStatement multiplies both; PostgreSQL allows at most 65535 in
            // one statement.
            std::vector<SqlValue> sp, rp;
            for (size_t i = at; i < std::min(end, at + perStatement); ++i) {
                const SessionRecord& r = records[i];
                sessions += sp.empty() ? "(" : ", (";
                for (const SqlValue& v :
                     {SqlValue(r.id), SqlValue(r.station), SqlValue(r.tester), SqlValue(r.board),
                      SqlValue(r.testedAt), SqlValue(OverallResult(r)), SqlValue(r.reportName),
                      SqlValue(r.reportText), SqlValue(r.signature), SqlValue("0"),
                      SqlValue(r.recordedAt)}) {
                    sp.push_back(v);
                    // The value is pushed first, so the vector's size is its own number. An open
                    // bracket at the end of the text marks the first value of a group and leaves
                    // out the comma: the first session reads ($1 to $11), the second ($12 to $22).
                    sessions += (sessions.back() == '(' ? "$" : ", $") + std::to_string(sp.size());
                }
                sessions += ")";
                for (const RowRecord& row : r.rows) {
                    // Joined with commas, as in "2,1,3,3,2,4,5"; a row without data words stores
                    // an empty text.
                    std::string words;
                    for (int64_t w : row.dataWords)
                        words += (words.empty() ? "" : ",") + std::to_string(w);
                    rows += rp.empty() ? "(" : ", (";
                    for (const SqlValue& v :
                         {SqlValue(r.id), SqlValue(std::to_string(row.row)), SqlValue(row.test),
                          SqlValue(row.verdict), SqlValue(row.shownText), optional(row.statusCode),
                          optional(row.errorCode), SqlValue(words),
                          SqlValue(std::to_string(row.durationMs))}) {
                        rp.push_back(v);
                        rows += (rows.back() == '(' ? "$" : ", $") + std::to_string(rp.size());
                    }
                    rows += ")";
                }
            }
            // Sessions go in before their rows, so no row names a session that is not stored yet.
            if (!db.Run(sessions, sp, nullptr, error) || !db.Run(rows, rp, nullptr, error))
                return false;
        }
        if (!db.Run("COMMIT", error)) return false;
    }
    return true;
}

// A name to group the timings by, and a function that makes a new request path at each call,
// drawing from the generator it is given.
struct Question {
    std::string name;
    std::function<std::string(std::mt19937&)> path;
};

// The returned functions refer to the line's own vectors instead of copying them, so the line must
// outlive the questions.
std::vector<Question> Questions(const Line& line)
{
    auto pick = [](const std::vector<std::string>& v) {
        return [&v](std::mt19937& r) {
            return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(r)];
        };
    };
    auto board = pick(line.boards);
    auto tester = pick(line.testers);
    auto station = pick(line.stations);
    auto day = pick(line.days);
    // Full pages of 50 only: 100000 sessions give 2000 pages, with offsets 0 to 99950. Below 50
    // sessions this would be 0 and pages - 1 would wrap around; the minimum of 1000 in Run rules
    // that out.
    const size_t pages = line.records.size() / 50;
    auto id = [&line](std::mt19937& r) {
        return line.records[std::uniform_int_distribution<size_t>(0, line.records.size() - 1)(r)]
            .id;
    };
    auto fixed = [](std::string p) { return [p](std::mt19937&) { return p; }; };
    return {
        {"overview, 30 days", fixed("/api/overview")},
        {"overview, 7 days", fixed("/api/overview?days=7")},
        {"overview, 90 days", fixed("/api/overview?days=90")},
        {"overview, 365 days", fixed("/api/overview?days=365")},
        {"overview, all", fixed("/api/overview?days=0")},
        {"failures, 30 days", fixed("/api/failures")},
        {"failures, 365 days", fixed("/api/failures?days=365")},
        {"failures, all", fixed("/api/failures?days=0")},
        {"sessions, newest", fixed("/api/sessions?limit=50")},
        {"sessions, any page",
         [pages](std::mt19937& r) {
             return "/api/sessions?limit=50&offset=" +
                    std::to_string(50 * std::uniform_int_distribution<size_t>(0, pages - 1)(r));
         }},
        {"sessions of a tester",
         [tester](std::mt19937& r) { return "/api/sessions?tester=" + tester(r); }},
        {"failed sessions of a station",
         [station](std::mt19937& r) { return "/api/sessions?failed=1&station=" + station(r); }},
        {"sessions of a day",
         [day](std::mt19937& r) {
             const std::string d = day(r);
             return "/api/sessions?from=" + d + "&to=" + d;
         }},
        {"sessions of a board",
         [board](std::mt19937& r) { return "/api/sessions?board=" + board(r); }},
        {"a session", [id](std::mt19937& r) { return "/api/sessions/" + id(r); }},
        {"a board", [board](std::mt19937& r) { return "/api/board?board=" + board(r); }},
        {"names", fixed("/api/names")},
        {"stamp", fixed("/api/stamp")},
    };
}

// Every question `rounds` times, in a shuffled order each round; the times of each.
bool Ask(const std::string& url, const std::vector<Question>& questions, int rounds,
         std::map<std::string, std::vector<double>>* times, std::string* error)
{
    // One connection serves all the requests, so the timings leave out a new connection for each
    // question.
    httplib::Client client(url);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    // Long enough for a slow answer to be counted as a slow answer instead of ending the run.
    client.set_read_timeout(120, 0);
    // Seeded anew at each call, so calls with the same questions ask the same paths in the same
    // order. The three rounds without the index migration thus repeat the first three counted
    // rounds with it, and the two figures compare like with like.
    std::mt19937 random(7);
    std::vector<size_t> order(questions.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (int round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (size_t q : order) {
            // Made before the clock starts, so that drawing the path is not timed.
            const std::string path = questions[q].path(random);
            const auto t0 = std::chrono::steady_clock::now();
            const httplib::Result r = client.Get(path.c_str());
            const double ms = Ms(std::chrono::steady_clock::now() - t0);
            // One failed request ends the whole measurement; an error page answered quickly would
            // otherwise improve the percentile.
            if (!r || r->status != 200) {
                *error =
                    path + ": " + (r ? std::to_string(r->status) + " " + r->body : "no answer");
                return false;
            }
            (*times)[questions[q].name].push_back(ms);
        }
    }
    return true;
}

double Report(const std::string& kind, const std::map<std::string, std::vector<double>>& times)
{
    std::vector<double> all;
    for (const auto& [name, list] : times) {
        all.insert(all.end(), list.begin(), list.end());
        std::fprintf(stderr, "  %-10s %-30s median %7.1f ms  p95 %7.1f ms  max %7.1f ms\n",
                     kind.c_str(), name.c_str(), Percentile(list, 0.5), Percentile(list, 0.95),
                     Percentile(list, 1.0));
    }
    // The percentile is taken over all timings together, not per question. Of 360 timings, 18 lie
    // above it, so a question that is slow in all its 20 rounds still shows, while a few slow
    // answers do not.
    return Percentile(all, 0.95);
}

// p95Before is the figure without the index migration, though it is measured last.
struct Figures {
    double p95 = 0, page = 0, p95Before = 0;
};

// The order of the steps matters: the store is filled before the server starts, and the index
// change comes last because nothing restores the indexes afterwards. The store's own connection
// stays open beside the server, since that change is made through it.
bool Measure(const std::string& kind, const std::string& location, const Line& line, Figures* f,
             std::string* error)
{
    std::fprintf(stderr, "bench_dashboard: %s: storing %zu sessions\n", kind.c_str(),
                 line.records.size());
    std::unique_ptr<RecordStore> store = RecordStore::Open(location, error);
    if (!store) return false;
    SqlConnection& db = store->Connection();
    const bool postgres = IsPostgresLocation(location);
    const auto t0 = std::chrono::steady_clock::now();
    // Gives up crash safety for a faster fill. The synchronous settings hold for this connection
    // only, so the server started below does not inherit them.
    if (!(postgres ? db.Run("SET synchronous_commit = off", error)
                   : db.Run("PRAGMA synchronous = OFF", error) &&
                         db.Run("PRAGMA journal_mode = MEMORY", {}, nullptr, error)) ||
        !Fill(db, line.records, postgres ? 40 : 1, error))
        return false;
    // What a running server's own upkeep does (autovacuum, or ANALYZE after a migration):
    // statistics for the planner, and the visibility map PostgreSQL's index-only scans need.
    if (!db.Run(postgres ? "VACUUM ANALYZE" : "ANALYZE", error)) return false;
    std::fprintf(stderr, "bench_dashboard: %s: stored in %.0f s\n", kind.c_str(),
                 Ms(std::chrono::steady_clock::now() - t0) / 1000);

    const auto started = std::chrono::steady_clock::now();
    // The server's standard output is captured because its address is read from it; its error
    // output goes to a file.
    testsupport::ChildSetup setup;
    setup.capture = true;
    setup.captureErrors = false;
    setup.err = "serve-" + kind + ".err";
    testsupport::ChildProcess server(
        {BENCHMATE_RECORDS_PROGRAM, "--database", location, "serve", "--listen", "127.0.0.1:0"},
        setup);
    // Port 0 lets the system choose a free port, so the real address is known only from the line
    // the server prints.
    const std::string said = LineWith(server, "http://", std::chrono::seconds(120));
    if (said.empty()) {
        *error = "the server did not start";
        return false;
    }
    std::fprintf(stderr, "bench_dashboard: %s: the server answers %.1f s after its start\n",
                 kind.c_str(), Ms(std::chrono::steady_clock::now() - started) / 1000);
    std::string url = said.substr(said.find("http://"));
    url.pop_back();  // the trailing '/'

    const std::vector<Question> questions = Questions(line);
    std::map<std::string, std::vector<double>> times;
    // One round first, not counted: the database's own caches filled, as on a running line.
    if (!Ask(url, questions, 1, &times, error)) return false;
    times.clear();
    if (!Ask(url, questions, kRounds, &times, error)) return false;
    f->p95 = Report(kind, times);

    Browser browser;
    if (!browser.Start(1280, 800, error)) return false;
    std::vector<double> loads;
    // The time comes from the page itself, in readyMs, so the pace at which WaitUntil looks does
    // not add to it. The script returns null until the page is ready. Of 20 loads the 95th
    // percentile is the second slowest.
    for (int i = 0; i < kPageLoads; ++i) {
        nlohmann::json ms;
        if (!browser.Go(url + "/", error) ||
            !browser.WaitUntil(
                "const r = document.documentElement;"
                "return r.dataset.state === 'ready' ? Number(r.dataset.readyMs) : null;",
                std::chrono::seconds(60), &ms, error))
            return false;
        loads.push_back(ms.get<double>());
    }
    f->page = Percentile(loads, 0.95);
    std::fprintf(stderr, "  %-10s overview page: median %.0f ms, p95 %.0f ms, max %.0f ms\n",
                 kind.c_str(), Percentile(loads, 0.5), f->page, Percentile(loads, 1.0));

    // Without the index migration: version 2's indexes only (the server's connections stay).
    std::fprintf(stderr, "bench_dashboard: %s: the same without migration 3\n", kind.c_str());
    // Takes away four indexes and puts back the two of version 2. ANALYZE has to be last, so that
    // the planner's statistics cover the indexes that are there now.
    for (const char* change :
         {"DROP INDEX sessions_by_time_with_names", "DROP INDEX sessions_by_board_and_time",
          "DROP INDEX sessions_failed_by_time", "DROP INDEX sessions_by_recorded_at",
          "CREATE INDEX sessions_by_board ON sessions (board)",
          "CREATE INDEX sessions_by_time ON sessions (tested_at)", "ANALYZE"})
        if (!db.Run(change, error)) return false;
    // Without this the timings with the indexes would be mixed into the figure without them.
    times.clear();
    if (!Ask(url, questions, kRoundsWithoutMigration, &times, error)) return false;
    f->p95Before = Report(kind + " v2", times);
    server.Stop();
    return true;
}

int Run(int argc, char** argv)
{
    const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
    // strtoul gives 0 for text that is not a number, so such an argument ends here too, with the
    // usage line.
    if (count < 1000) {
        std::fprintf(stderr, "usage: bench_dashboard [SESSIONS, at least 1000]\n");
        return 2;
    }
    const testsupport::WorkingFolder folder("bench-dashboard");
    // Both databases get this one line, record ids included, so they hold the same sessions and
    // are asked the same questions.
    const Line line = MakeLine(count, platform::SystemClock().Now());

    std::map<std::string, Figures> figures;
    std::string error;
    bool ok = Measure("sqlite", folder.File("records.db"), line, &figures["sqlite"], &error);
    PostgresServer postgres;
    // Missing PostgreSQL programs fail the benchmark instead of skipping that half. The test of ok
    // comes first, so an error from the SQLite part is not overwritten.
    if (ok && PostgresServer::ProgramFolder().empty()) {
        error = "the PostgreSQL server programs are not installed (scripts/install-deps.sh)";
        ok = false;
    }
    ok = ok && postgres.Start(&error) &&
         Measure("postgres", postgres.Url(), line, &figures["postgres"], &error);
    if (!ok) {
        std::fprintf(stderr, "bench_dashboard: %s\n", error.c_str());
        return 1;
    }

    const std::string sessions = std::to_string(count) + " sessions";
    double p95 = 0, page = 0;
    for (const auto& [kind, f] : figures) {
        bench::printRow("dashboard", kind + ": API answers p95, " + sessions,
                        bench::format("%.1f ms", f.p95), bench::format("%.0f ms", kAnswerGoalMs),
                        f.p95 / kAnswerGoalMs);
        bench::printRow("dashboard", kind + ": overview page complete p95",
                        bench::format("%.0f ms", f.page), bench::format("%.0f ms", kPageGoalMs),
                        f.page / kPageGoalMs);
        // Set against the figure with the indexes, not against the goal: the last value says how
        // many times slower the answers are without them, so 60 ms against 20 ms gives 3. A figure
        // of 0 gives 0 rather than a division by zero.
        bench::printRow("dashboard", kind + ": API answers p95 without the index migration",
                        bench::format("%.1f ms", f.p95Before), bench::format("%.1f ms", f.p95),
                        f.p95 > 0 ? f.p95Before / f.p95 : 0);
        p95 = std::max(p95, f.p95);
        page = std::max(page, f.page);
    }
    bench::printFigure("dashboard_p95_ms", p95);
    bench::printFigure("dashboard_page_ms", page);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // An answer of another shape than expected (a JSON type error) ends the benchmark with its
    // reason rather than an abort.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        // Because the exception is caught here, Run's objects are destroyed on the way out; the
        // exit code is the same as for a failed measurement.
        std::fprintf(stderr, "bench_dashboard: %s\n", e.what());
        return 1;
    }
}
