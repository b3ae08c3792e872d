// The dashboard's pages in a real browser, on records the station itself made: a small line
// played through the station's panel against the simulated test board, on SQLite and on a
// private PostgreSQL server. What the pages show is held to what `benchmate-records` says
// about the same records.
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "station/dashboard/tests/DashboardTesting.h"

using nlohmann::json;

namespace {

const char kKey[] = "0123456789abcdef-line-key";
const char kStation1[] = "line-1-bench-1";
const char kStation2[] = "line-1-bench-2";
// Initials a tester could type, and a board number the station takes in a file name: markup,
// script, quotes and what a page could take for an entity or a part of its address.
const char kHostileTester[] =
    "<script>window.hostile=1</script><img src=x onerror=\"window.hostile=2\">'&amp;";
const char kHostileBoard[] = "B7 ' OR 1=1; &lt;b&gt; #x%20";

// Two days ago, yesterday and today: boards B1 and B3 fail and come back (B3 twice), B5 has
// no cable on I/O A, the hostile session passes.
std::vector<PlannedSession> TheLine()
{
    std::vector<PlannedSession> line = {
        PassingSession(kStation1, "JD", "B1", DaysAgo(2, 8, 0)),
        PassingSession(kStation1, "JD", "B2", DaysAgo(2, 8, 30)),
        PassingSession(kStation2, "AK", "B3", DaysAgo(2, 9, 0)),
        PassingSession(kStation2, "AK", "B4", DaysAgo(2, 9, 30)),
        PassingSession(kStation2, "AK", "B1", DaysAgo(1, 8, 0)),
        PassingSession(kStation1, "MR", "B3", DaysAgo(1, 8, 30)),
        PassingSession(kStation1, "MR", "B5", DaysAgo(1, 9, 0)),
        PassingSession(kStation2, kHostileTester, kHostileBoard, DaysAgo(1, 9, 30)),
        PassingSession(kStation2, "JD", "B3", DaysAgo(0, 0, 10)),
    };
    line[0].replies[3].status = 1;  // FLASH Test FAILED: Status Code: 01, Error Code: 05
    line[0].replies[3].error = 5;
    line[2].replies[5].testerPasses = false;  // PWM: the tester sees no ramp
    line[5].replies[3].status = 1;
    line[5].replies[3].error = 0x11;
    line[6].replies[7].refused = true;  // I/O A: the board refuses the command
    return line;
}

class DashboardPages : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dir.WriteFile("station.key", std::string(kKey) + "\n");
        RecordSessions(TheLine(), location, "station.key");
        if (HasFatalFailure()) return;
        std::string error;
        // The station's settings file stays: its KeyFile lets the server check signatures.
        ASSERT_TRUE(server.Start(location, {"--listen", "127.0.0.1:0"}, &error)) << error;
        ASSERT_TRUE(browser.Start(1280, 800, &error)) << error;
    }

    void OpenPage(const std::string& path) { Open(browser, server.Url() + path); }

    // The first line of `benchmate-records list` for these filters, split at its tabs.
    std::vector<std::vector<std::string>> List(const std::vector<std::string>& filters)
    {
        std::vector<std::string> args = {"--database", location, "list"};
        args.insert(args.end(), filters.begin(), filters.end());
        std::string out;
        EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, args, &out), 0) << out;
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::istringstream f(line);
            for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
            lines.push_back(fields);
        }
        return lines;
    }

    std::string Tile(const std::string& name)
    {
        return browser.Text("[data-figure='" + name + "'] .tile-value");
    }

    DashboardProcess server;
    Browser browser;
};

TEST_P(DashboardPages, TheOverviewCountsWhatStatsCountsFromThisServerAlone)
{
    const StatsFigures stats = Stats(location);
    ASSERT_EQ(stats.sessions, 9);
    OpenPage("/");
    EXPECT_EQ(Tile("Sessions"), std::to_string(stats.sessions));
    EXPECT_EQ(Tile("Boards"), std::to_string(stats.boards));
    EXPECT_EQ(Tile("Failed sessions"), "4");
    EXPECT_EQ(Tile("Re-tests"), "3");
    EXPECT_EQ(Tile("First-pass yield"), "50.0%");  // B2, B4 and the hostile board of six

    // Every day with a board first tested reads as stats writes it; today only re-tested.
    std::map<std::string, std::string> shown;
    for (const auto& row : TableRows(browser, "table.per-day")) {
        ASSERT_EQ(row.size(), 4u);
        std::string text = row[3];
        shown[row[0]] = text.substr(text.find_first_not_of(' '));
    }
    ASSERT_EQ(stats.dayYield.size(), 2u);
    for (const auto& [day, yield] : stats.dayYield) EXPECT_EQ(shown[day], yield) << day;
    EXPECT_EQ(shown[DayText(DaysAgo(0, 0, 0))], "– (no board first tested)");

    std::set<std::string> names;
    for (const auto& row : TableRows(browser, "table.tally")) names.insert(row[0]);
    EXPECT_EQ(names,
              (std::set<std::string>{kStation1, kStation2, "JD", "AK", "MR", kHostileTester}));
    // The chart is drawn by the packaged library, and nothing came from another origin.
    json loaded;
    std::string error;
    ASSERT_TRUE(browser.Run(
        "return {chart: !!(window.Chart && Chart.getChart(document.querySelector('canvas'))),"
        " foreign: performance.getEntriesByType('resource').map(e => e.name)"
        "   .filter(n => !n.startsWith(location.origin + '/')),"
        " library: performance.getEntriesByType('resource')"
        "   .some(e => e.name.endsWith('/assets/chart.min.js'))};",
        json::array(), &loaded, &error))
        << error;
    EXPECT_TRUE(loaded["chart"].get<bool>());
    EXPECT_TRUE(loaded["library"].get<bool>());
    EXPECT_EQ(loaded["foreign"], json::array());
    ExpectNoConsoleErrors(browser);
}

TEST_P(DashboardPages, ASessionRecordedWhileTheOverviewIsOpenAppearsWithoutAReload)
{
    OpenPage("/");
    std::string error;
    ASSERT_TRUE(
        browser.Run("window.sameDocument = true; return true;", json::array(), nullptr, &error))
        << error;
    const int before = Renders(browser);

    PlannedSession live = PassingSession(kStation1, "JD", "B6-live", DaysAgo(0, 23, 58));
    live.replies[6].status = 1;  // LEDs
    live.replies[6].error = 4;
    RecordSessions({live}, location, "station.key");
    const auto recorded = std::chrono::steady_clock::now();
    WaitForRenders(browser, before);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - recorded).count();
    std::printf("the overview showed the new session %.1f s after it was recorded\n", seconds);

    EXPECT_EQ(Tile("Sessions"), "10");
    EXPECT_EQ(Tile("Failed sessions"), "5");
    const auto latest = TableRows(browser, "table.latest");
    ASSERT_FALSE(latest.empty());
    EXPECT_EQ(latest[0][1], "B6-live");
    EXPECT_EQ(latest[0][4], "FAILED");
    json same;
    ASSERT_TRUE(browser.Run("return [window.sameDocument === true,"
                            " document.querySelector('table.latest tbody tr').className];",
                            json::array(), &same, &error))
        << error;
    EXPECT_EQ(same, json({true, "fresh"}));
    ExpectNoConsoleErrors(browser);
}

TEST_P(DashboardPages, TheFiltersNarrowTheSessionsTableAsListDoes)
{
    OpenPage("/sessions?size=4");
    std::string error;
    const std::string yesterday = DayText(DaysAgo(1, 0, 0));
    auto setDates = [&](const std::string& from, const std::string& to) {
        ASSERT_TRUE(browser.Run("const f = document.getElementById('filters');"
                                "f.elements.from.value = arguments[0];"
                                "f.elements.to.value = arguments[1];"
                                "f.elements.to.dispatchEvent(new Event('change'));"
                                "return true;",
                                {from, to}, nullptr, &error))
            << error;
    };
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> list;  // the same filters for `benchmate-records list`
    } cases[] = {
        {"tester AK",
         [&] { ASSERT_TRUE(browser.Type("input[name=tester]", "AK\ue007", &error)) << error; },
         {"--tester", "AK"}},
        {"and failed only",
         [&] { ASSERT_TRUE(browser.Click("input[name=failed]", &error)) << error; },
         {"--tester", "AK", "--failed"}},
        {"cleared", [&] { ASSERT_TRUE(browser.Click("#clear", &error)) << error; }, {}},
        {"station 2",
         [&] {
             ASSERT_TRUE(
                 browser.Type("input[name=station]", std::string(kStation2) + "\ue007", &error))
                 << error;
         },
         {"--station", kStation2}},
        {"and yesterday",
         [&] { setDates(yesterday, yesterday); },
         {"--station", kStation2, "--from", yesterday, "--to", yesterday}},
        {"cleared again", [&] { ASSERT_TRUE(browser.Click("#clear", &error)) << error; }, {}},
        {"board B3",
         [&] { ASSERT_TRUE(browser.Type("input[name=board]", "B3\ue007", &error)) << error; },
         {"--board", "B3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = Renders(browser);
        c.act();
        WaitForRenders(browser, before);
        const auto expected = List(c.list);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(browser.Text("#total"), std::to_string(expected.size()) +
                                              (expected.size() == 1 ? " session" : " sessions"));
        // Newest first, four a page: the first page holds the newest four that list gives.
        const auto rows = TableRows(browser, "table.sessions");
        ASSERT_EQ(rows.size(), std::min<size_t>(4, expected.size()));
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& line = expected[expected.size() - 1 - i];
            EXPECT_EQ(rows[i][0], line[3]);  // tested at
            EXPECT_EQ(rows[i][1], line[1]);  // board
            EXPECT_EQ(rows[i][3], line[2]);  // tester
            EXPECT_EQ(rows[i][4], line[4]);  // result
        }
    }

    // Paging through all nine, four at a time: every session once, newest first.
    {
        const int before = Renders(browser);
        ASSERT_TRUE(browser.Click("#clear", &error)) << error;
        WaitForRenders(browser, before);
    }
    std::vector<std::string> seen;
    for (int page = 1; page <= 3; ++page) {
        EXPECT_EQ(browser.Text("#page-of"), "Page " + std::to_string(page) + " of 3");
        for (const auto& row : TableRows(browser, "table.sessions")) seen.push_back(row[0]);
        if (page == 3) break;
        const int before = Renders(browser);
        ASSERT_TRUE(browser.Click("#older", &error)) << error;
        WaitForRenders(browser, before);
    }
    std::vector<std::string> times;
    for (const auto& line : List({})) times.insert(times.begin(), line[3]);
    EXPECT_EQ(seen, times);
    EXPECT_NE(browser.Url().find("page=3"), std::string::npos) << browser.Url();
    ExpectNoConsoleErrors(browser);
}

TEST_P(DashboardPages, ABoardPageListsItsRetestsWithEachRowsVerdicts)
{
    OpenPage("/boards/B3");
    EXPECT_EQ(browser.Text("#summary"), "3 sessions, 2 re-tests");
    json heads;
    std::string error;
    ASSERT_TRUE(browser.Run("return [...document.querySelectorAll('table.matrix thead th')]"
                            ".slice(1).map(h => h.innerText.split('\\n').map(s => s.trim()));",
                            json::array(), &heads, &error))
        << error;
    const std::vector<PlannedSession> line = TheLine();
    ASSERT_EQ(heads.size(), 3u);
    const char* nth[] = {"First test", "Re-test 1", "Re-test 2"};
    const size_t of[] = {2, 5, 8};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(heads[i][0], nth[i]);
        EXPECT_EQ(heads[i][1], TimeText(line[of[i]].testedAt));
        EXPECT_EQ(heads[i][2], line[of[i]].station + " · " + line[of[i]].tester);
    }
    std::map<std::string, std::vector<std::string>> verdicts;
    for (const auto& row : TableRows(browser, "table.matrix"))
        verdicts[row[0]] = std::vector<std::string>(row.begin() + 1, row.end());
    EXPECT_EQ(verdicts["FLASH Test"], (std::vector<std::string>{"PASSED", "FAILED", "PASSED"}));
    EXPECT_EQ(verdicts["PWM Test"], (std::vector<std::string>{"FAILED", "PASSED", "PASSED"}));
    EXPECT_EQ(verdicts["Final Test"], (std::vector<std::string>{"PASSED", "PASSED", "PASSED"}));
    EXPECT_EQ(verdicts.size(), 11u);

    // The first test's link leads to that session's page.
    FollowLinkTo(browser, "table.matrix thead th:nth-child(2) a", "/sessions/");
    EXPECT_NE(browser.Text("table.rows").find("PWM Test FAILED: Result determined by operator"),
              std::string::npos);
    ExpectNoConsoleErrors(browser);
}

TEST_P(DashboardPages, ASessionPageShowsEveryRowTheReportAndWhetherItsSignatureChecks)
{
    const auto b1 = List({"--board", "B1"});
    ASSERT_EQ(b1.size(), 2u);
    const std::string id = b1[0][0];
    OpenPage("/sessions/" + id);
    const auto rows = TableRows(browser, "table.rows");
    ASSERT_EQ(rows.size(), 11u);
    // Row, test, verdict, shown text, status, error, data words, time.
    EXPECT_EQ(rows[3][2], "FAILED");
    EXPECT_EQ(rows[3][3], "FLASH Test FAILED: Status Code: 01, Error Code: 05");
    EXPECT_EQ(rows[3][4], "01");
    EXPECT_EQ(rows[3][5], "05");
    EXPECT_EQ(rows[4][3], "Switches Test PASSED.. INFO: ON=1,3.OFF=2,4,5.");
    EXPECT_EQ(rows[4][6], "02 01 03 03 02 04 05");
    EXPECT_EQ(rows[0][4], "–");  // the tester's row: no reply
    for (int row = 2; row <= 9; ++row) EXPECT_GE(std::stol(rows[row][7]), 5) << "row " << row;

    std::string reportName;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".rpt" && e.path().filename().string().rfind("B1_", 0) == 0 &&
            (reportName.empty() || e.path().filename().string() < reportName))
            reportName = e.path().filename().string();
    ASSERT_FALSE(reportName.empty());
    EXPECT_EQ(browser.Text("#report"), dir.ReadFile(reportName));
    EXPECT_EQ(browser.Text(".signature"), "checks: the report is as the station signed it");

    // A report changed in the database no longer checks.
    std::string error;
    ASSERT_TRUE(OpenStore()->Connection().Run(
        "UPDATE sessions SET report_text = replace(report_text, 'FAILED', 'PASSED') WHERE id = $1",
        {id}, nullptr, &error))
        << error;
    OpenPage("/sessions/" + id);
    EXPECT_EQ(browser.Text(".signature"),
              "DOES NOT CHECK: the report is not what the station signed");
    ExpectNoConsoleErrors(browser);
    // An id that is not there: said on the page; the browser notes the API's 404, and only that.
    OpenPage("/sessions/no-such-id");
    EXPECT_EQ(browser.Text("#missing"), "There is no session with the id no-such-id.");
    std::vector<std::string> console;
    ASSERT_TRUE(browser.ConsoleErrors(&console, &error)) << error;
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("/api/sessions/no-such-id - Failed to load resource: the server "
                              "responded with a status of 404"),
              std::string::npos)
        << console[0];
}

TEST_P(DashboardPages, HostileTextInARecordShowsAsTextAndRunsNothing)
{
    const auto hostile = List({"--tester", kHostileTester});
    ASSERT_EQ(hostile.size(), 1u);
    std::string board = kHostileBoard, encoded;
    for (unsigned char c : board) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    for (const std::string& path : {std::string("/"), std::string("/sessions"),
                                    "/sessions/" + hostile[0][0], "/boards/" + encoded}) {
        SCOPED_TRACE(path);
        OpenPage(path);
        const std::string text = browser.Text("main");
        if (path != "/boards/" + encoded) {
            EXPECT_NE(text.find(kHostileTester), std::string::npos) << text;
        }
        if (path != "/") {
            EXPECT_NE(text.find(kHostileBoard), std::string::npos) << text;
        }
        json ran;
        std::string error, dialog;
        ASSERT_FALSE(browser.OpenDialog(&dialog)) << dialog;
        ASSERT_TRUE(browser.Run("return [typeof window.hostile,"
                                " document.querySelectorAll('main script, main img').length];",
                                json::array(), &ran, &error))
            << error;
        EXPECT_EQ(ran, json({"undefined", 0}));
        ExpectNoConsoleErrors(browser);
    }
    // The session's page: every place that shows the tester and the board.
    OpenPage("/sessions/" + hostile[0][0]);
    EXPECT_NE(browser.Text("#report").find(std::string("Tester: ") + kHostileTester),
              std::string::npos);
    EXPECT_EQ(browser.Text("h1 .subject"), kHostileBoard);
    // The board's link on it leads to the board's own page, its number intact.
    FollowLinkTo(browser, ".facts a.board", "/boards/");
    EXPECT_EQ(browser.Text("h1 .subject"), kHostileBoard);
    EXPECT_EQ(browser.Text("#summary"), "1 session, no re-test");
}

TEST_P(DashboardPages, TheFailuresPageCountsFailuresByTestAsStatsAndTheirCodes)
{
    const StatsFigures stats = Stats(location);
    OpenPage("/failures");
    const auto pareto = TableRows(browser, "table.pareto");
    ASSERT_EQ(pareto.size(), 3u);
    // Most first; equal counts in the order of the test list.
    EXPECT_EQ(pareto[0][0], "FLASH Test");
    EXPECT_EQ(pareto[1][0], "PWM Test");
    EXPECT_EQ(pareto[2][0], "I/O A Test");
    EXPECT_EQ(pareto[2][3], "100.0%");
    for (const auto& row : pareto) EXPECT_EQ(std::stol(row[1]), stats.failuresByTest.at(row[0]));

    auto codes = [&](const std::string& test) {
        return TableRows(browser, "section[data-test='" + test + "'] table.codes");
    };
    const auto flash = codes("FLASH Test");
    ASSERT_EQ(flash.size(), 2u);
    std::set<std::vector<std::string>> flashCodes;
    for (const auto& row : flash) flashCodes.insert({row[0], row[1], row[2]});
    EXPECT_EQ(flashCodes,
              (std::set<std::vector<std::string>>{{"01", "05", "1"}, {"01", "11", "1"}}));
    const auto cable = codes("I/O A Test");
    ASSERT_EQ(cable.size(), 1u);
    EXPECT_EQ(cable[0][0], "–");
    EXPECT_EQ(cable[0][4], "Invalid Initial (Heartbeat) Response Received × 1");
    ExpectNoConsoleErrors(browser);
}

TEST_P(DashboardPages, EveryPageFitsAWideAndANarrowScreen)
{
    const auto b3 = List({"--board", "B3"});
    ASSERT_FALSE(b3.empty());
    const char* folder = std::getenv("DASHBOARD_TEST_SCREENSHOTS");
    const struct {
        const char* name;
        int width, height;
        bool mobile;
    } screens[] = {{"wide", 1280, 800, false}, {"narrow", 390, 844, true}};
    for (const auto& screen : screens) {
        std::string error;
        ASSERT_TRUE(browser.SetViewport(screen.width, screen.height, screen.mobile, &error))
            << error;
        const std::pair<std::string, std::string> pages[] = {{"overview", "/"},
                                                             {"failures", "/failures"},
                                                             {"sessions", "/sessions"},
                                                             {"session", "/sessions/" + b3[1][0]},
                                                             {"board", "/boards/B3"}};
        for (const auto& [name, path] : pages) {
            SCOPED_TRACE(std::string(screen.name) + " " + path);
            OpenPage(path);
            // Nothing wider than the screen: wide tables scroll inside their card.
            json fit;
            ASSERT_TRUE(
                browser.Run("const d = document.documentElement;"
                            "return {page: d.scrollWidth <= d.clientWidth,"
                            " charts: [...document.querySelectorAll('canvas')]"
                            "   .every(c => c.getBoundingClientRect().right <= d.clientWidth)};",
                            json::array(), &fit, &error))
                << error;
            EXPECT_EQ(fit, json({{"page", true}, {"charts", true}}));
            if (folder) {
                ASSERT_TRUE(browser.Screenshot(
                    std::string(folder) + "/" + name + "-" + screen.name + ".png", true, &error))
                    << error;
            }
        }
    }
    ExpectNoConsoleErrors(browser);
}

RECORDS_ON_BOTH_DATABASES(DashboardPages);

}  // namespace
