// The API's answers where the pages cannot show a fault plainly: which session is a board's
// first (its earliest of all, by time and then id, as `stats` has it, also when the window
// starts after it), the figures against StatsText, and the questions the server refuses.
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "station/dashboard/DashboardQueries.h"
#include "station/dashboard/LineSummary.h"
#include "station/dashboard/tests/DashboardTesting.h"
#include "station/records/RecordStats.h"

using nlohmann::json;

namespace {

// A session of board on a day (days ago) at a time, its overall result made so.
SessionRecord Made(const std::string& board, int daysAgo, const char* time,
                   const std::string& overall, const std::string& id = "")
{
    SessionRecord r = SampleRecord(board, "JD", DayText(DaysAgo(daysAgo, 0, 0)) + " " + time);
    if (!id.empty()) r.id = id;
    for (RowRecord& row : r.rows)
        if (overall == "SKIPPED")
            row.verdict = "SKIPPED";
        else if (row.verdict != "SKIPPED")
            row.verdict = overall == "FAILED" && row.row == 3 ? "FAILED" : "PASSED";
    if (overall == "INCOMPLETE") r.rows[5].verdict = "INCOMPLETE";
    r.station = board == "T3" ? "line-2" : "line-1";
    return r;
}

// Each day of the overview on which boards were first tested, as stats shows the day.
void ExpectDaysAsStats(const json& overview, const std::string& stats)
{
    for (const json& day : overview["days"]) {
        if (day["first"] == 0) continue;
        char line[128];
        std::snprintf(line, sizeof line, "  %s: %5s%% (%ld of %ld)\n",
                      day["day"].get<std::string>().c_str(),
                      day["first_pass_yield"].get<std::string>().c_str(),
                      day["first_passed"].get<long>(), day["first"].get<long>());
        EXPECT_NE(stats.find(line), std::string::npos) << line << stats;
    }
}

class DashboardAnswers : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        store = OpenStore();
        ASSERT_TRUE(store);
        records = {
            // Two sessions of T1 in the same second: the smaller id is its first.
            Made("T1", 1, "10:00:00", "PASSED", "0bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"),
            Made("T1", 1, "10:00:00", "FAILED", "0aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"),
            // T2 was first tested (and failed) before the last 30 days.
            Made("T2", 40, "09:00:00", "FAILED"),
            Made("T2", 1, "11:00:00", "PASSED"),
            Made("T3", 1, "12:00:00", "PASSED"),
            Made("T4", 0, "08:00:00", "INCOMPLETE"),
            Made("T5", 0, "09:00:00", "SKIPPED"),
        };
        for (const SessionRecord& r : records) {
            bool added = false;
            std::string error;
            ASSERT_TRUE(store->Add(r, &added, &error)) << error;
        }
    }
    json Overview(int days)
    {
        std::string error;
        const auto summary = LineSummary::Load(store->Connection(), &error);
        EXPECT_TRUE(summary) << error;
        return summary ? summary->Overview(LastDays(days, platform::SystemClock().Now())) : json();
    }
    std::unique_ptr<RecordStore> store;
    std::vector<SessionRecord> records;
};

TEST_P(DashboardAnswers, EverySessionAgreesWithStats)
{
    std::vector<SessionRecord> all;
    std::string error;
    ASSERT_TRUE(store->Find({}, &all, &error)) << error;
    const std::string stats = StatsText(all, FirstSessions(all));
    const json overview = Overview(0);
    EXPECT_EQ(stats.substr(0, stats.find('\n')),
              std::to_string(overview["totals"]["sessions"].get<long>()) + " sessions, " +
                  std::to_string(overview["totals"]["first"].get<long>()) + " boards");
    ExpectDaysAsStats(overview, stats);
    // Yesterday: T1's first failed, T2 was tested before, T3 passed.
    const json& yesterday = overview["days"][1];
    EXPECT_EQ(yesterday["day"], DayText(DaysAgo(1, 0, 0)));
    EXPECT_EQ(yesterday["first"], 2);
    EXPECT_EQ(yesterday["first_passed"], 1);
}

TEST_P(DashboardAnswers, AWindowCountsABoardFirstTestedBeforeItAsARetest)
{
    const json w = Overview(30);
    EXPECT_EQ(w["window"]["first_day"], DayText(DaysAgo(29, 0, 0)));
    EXPECT_EQ(w["window"]["last_day"], DayText(DaysAgo(0, 0, 0)));
    // T1 twice, T2's re-test, T3, T4, T5; first tested here: T1, T3, T4, T5; passed: T3.
    EXPECT_EQ(w["totals"], json({{"sessions", 6},
                                 {"failed", 1},
                                 {"first", 4},
                                 {"first_passed", 1},
                                 {"first_pass_yield", "25.0"}}));
    std::map<std::string, long> firstByStation;
    for (const json& s : w["stations"]) firstByStation[s["station"]] = s["first"];
    EXPECT_EQ(firstByStation, (std::map<std::string, long>{{"line-1", 3}, {"line-2", 1}}));
    ASSERT_EQ(w["latest"].size(), 7u);
    EXPECT_EQ(w["latest"][0]["board"], "T5");
    EXPECT_EQ(w["latest"][6]["board"], "T2");

    json board;
    std::string error;
    ASSERT_TRUE(BoardAnswer(store->Connection(), "T1", &board, &error)) << error;
    ASSERT_EQ(board["sessions"].size(), 2u);
    EXPECT_EQ(board["sessions"][0]["id"], "0aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(board["sessions"][0]["rows"][3]["verdict"], "FAILED");
    EXPECT_EQ(board["tests"].size(), 11u);
}

TEST_P(DashboardAnswers, StatsOfAPeriodCountABoardFirstTestedBeforeItAsTheWindowDoes)
{
    // The window starts after T2's first session and before its re-test.
    const json w = Overview(30);
    std::string out, err;
    ASSERT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM,
                      {"--database", location, "stats", "--from", w["window"]["first_day"]}, &out,
                      &err),
              0)
        << err;
    EXPECT_EQ(out.substr(0, out.find('\n')), "6 sessions, 5 boards");
    // Yesterday: T1's first failed, T2's re-test is none, T3 passed; row 3 passed for T3 and
    // T4 and failed for T1.
    const std::string yesterday = "  " + DayText(DaysAgo(1, 0, 0)) + ":  50.0% (1 of 2)\n";
    for (const std::string& line :
         {yesterday, std::string("  Test 3 Test of row 3:  66.7% (2 of 3)\n")})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    ExpectDaysAsStats(w, out);
}

TEST_P(DashboardAnswers, TheSummaryTakesInWhatIsStoredLaterAsAFreshReadWould)
{
    std::string error;
    std::shared_ptr<const LineSummary> summary = LineSummary::Load(store->Connection(), &error);
    ASSERT_TRUE(summary) << error;
    {
        const auto same = summary->Refreshed(store->Connection(), &error);
        EXPECT_EQ(same, summary) << "nothing was stored";
    }
    auto stored = [&](SessionRecord r, const std::string& recordedAt) {
        r.recordedAt = recordedAt;
        bool added = false;
        ASSERT_TRUE(store->Add(r, &added, &error)) << error;
        summary = summary->Refreshed(store->Connection(), &error);
        ASSERT_TRUE(summary) << error;
        const auto fresh = LineSummary::Load(store->Connection(), &error);
        ASSERT_TRUE(fresh) << error;
        for (int days : {0, 30}) {
            const TimeWindow w = LastDays(days, platform::SystemClock().Now());
            EXPECT_EQ(summary->Overview(w), fresh->Overview(w)) << days;
            EXPECT_EQ(summary->Failures(w), fresh->Failures(w)) << days;
        }
        EXPECT_EQ(summary->Names(), fresh->Names());
    };
    // A new board; then a session of T3 from before its first, recorded now, which becomes T3's
    // first; then one recorded long ago (from a spool) and one by a new tester.
    stored(Made("T6", 0, "10:00:00", "PASSED"), "2026-12-20 09:00:00");
    stored(Made("T3", 2, "07:00:00", "FAILED"), "2026-12-20 09:30:00");
    SessionRecord late = Made("T7", 3, "07:00:00", "FAILED");
    late.tester = "ZZ";
    stored(late, "2020-01-01 00:00:00");
    EXPECT_EQ(summary->Sessions(), records.size() + 3);
    EXPECT_EQ(summary->Names()["testers"], json({"JD", "ZZ"}));
    const json yesterday = summary->Overview(LastDays(0, platform::SystemClock().Now()))["days"];
    std::map<std::string, long> first;
    for (const json& d : yesterday) first[d["day"]] = d["first"];
    EXPECT_EQ(first[DayText(DaysAgo(1, 0, 0))], 1) << "T3 was tested before: only T1 is first";
    EXPECT_EQ(first[DayText(DaysAgo(2, 0, 0))], 1);
}

TEST_P(DashboardAnswers, TheServerRefusesQuestionsItCannotAnswer)
{
    dir.WriteFile("Tallyrig.ini", "[Records]\nDatabase=" + location + "\n");
    DashboardProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(location, {"--listen", "127.0.0.1:0"}, &error)) << error;
    httplib::Client client(server.Url());
    const struct {
        const char* path;
        int status;
        const char* says;
    } cases[] = {
        {"/api/overview?days=-1", 400, "days must be a whole number from 0 to 36600"},
        {"/api/overview?days=ten", 400, "days must be a whole number"},
        {"/api/failures?days=99999", 400, "days must be a whole number"},
        {"/api/sessions?limit=0", 400, "limit must be a whole number from 1 to 500"},
        {"/api/sessions?offset=-5", 400, "offset must be"},
        {"/api/sessions?from=2026-13", 400, "from must be a date"},
        {"/api/sessions?to=yesterday", 400, "to must be a date"},
        {"/api/sessions/0ccccccccccccccccccccccccccccccc", 404, "no session"},
        {"/api/nothing", 404, "no such question"},
        {"/api/sessions?from=2000-01-01&to=2000-01-02", 200, "\"total\":0"},
        {"/api/sessions?board=T1&limit=1&offset=1", 200, "0aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
    };
    for (const auto& c : cases) {
        const httplib::Result r = client.Get(c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json; charset=utf-8") << c.path;
        EXPECT_NE(r->body.find(c.says), std::string::npos) << c.path << ": " << r->body;
    }
}

RECORDS_ON_BOTH_DATABASES(DashboardAnswers);

}  // namespace
