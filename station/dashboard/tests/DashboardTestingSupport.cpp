#include "station/dashboard/tests/DashboardTesting.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "station/dashboard/Days.h"
#include "station/dashboard/tests/support/ChildOutput.h"
#include "testsupport/TestBoardProcess.h"

using nlohmann::json;

namespace {

constexpr auto kPageTimeout = std::chrono::seconds(60);

}  // namespace

bool DashboardProcess::Start(const std::string& database, const std::vector<std::string>& args,
                             std::string* error)
{
    errorFile_ = "serve-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".err";
    std::vector<std::string> command = {BENCHMATE_RECORDS_PROGRAM, "--database", database, "serve"};
    command.insert(command.end(), args.begin(), args.end());
    testsupport::ChildSetup setup;
    setup.capture = true;
    setup.captureErrors = false;
    setup.err = errorFile_;
    process_ = testsupport::ChildProcess(command, setup);
    said_ = LineWith(process_, "benchmate-records", std::chrono::seconds(60));
    if (said_.empty()) {
        process_.Stop();
        *error = "the server said nothing: " + Errors();
        return false;
    }
    const size_t at = said_.find("http://");
    if (at == std::string::npos) {
        *error = "the server said: " + said_;
        return false;
    }
    url_ = said_.substr(at);
    while (!url_.empty() && url_.back() == '/') url_.pop_back();
    return true;
}

std::string DashboardProcess::Errors() const
{
    std::ifstream in(errorFile_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

platform::LocalTime DaysAgo(int days, int hour, int minute, int second)
{
    platform::LocalTime t =
        LocalTimeOf(NoonOf(platform::SystemClock().Now()) - static_cast<std::time_t>(days) * 86400);
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

std::string DayText(const platform::LocalTime& t) { return DayOf(NoonOf(t)); }

std::string TimeText(const platform::LocalTime& t)
{
    char text[40];
    std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", DayText(t).c_str(), t.hour, t.minute,
                  t.second);
    return text;
}

PlannedSession PassingSession(const std::string& station, const std::string& tester,
                              const std::string& board, const platform::LocalTime& at)
{
    PlannedSession s;
    s.station = station;
    s.tester = tester;
    s.board = board;
    s.testedAt = at;
    s.replies[4].data = {2, 1, 3, 3, 2, 4, 5};
    s.replies[5].error = 0x10;
    return s;
}

void RecordSessions(const std::vector<PlannedSession>& sessions, const std::string& database,
                    const std::string& keyFile)
{
    testsupport::TestBoardProcess board(TESTBOARD_PROGRAM, LineBoardScript(sessions));
    ASSERT_TRUE(board.Ready()) << "testboard did not start";
    LineSettings settings;
    settings.database = database;
    settings.keyFile = keyFile;
    std::string error;
    ASSERT_TRUE(PlayLine(board.Link(), sessions, settings, nullptr, &error)) << error;
}

StatsFigures Stats(const std::string& database)
{
    std::string out;
    EXPECT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"--database", database, "stats"}, &out), 0)
        << out;
    StatsFigures f;
    std::sscanf(out.c_str(), "%ld sessions, %ld boards", &f.sessions, &f.boards);
    std::istringstream lines(out);
    bool failures = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Failures by reason", 0) == 0) failures = true;
        if (line.rfind("  ", 0) != 0) continue;
        if (!failures) {
            // "  2026-12-18:  66.7% (2 of 3)"
            const size_t colon = line.find(':');
            if (colon != 12 || line[6] != '-' || line[9] != '-') continue;
            const size_t yield = line.find_first_not_of(' ', colon + 1);
            if (yield != std::string::npos) f.dayYield[line.substr(2, 10)] = line.substr(yield);
        } else {
            // "  1  FLASH Test: Status Code: 01, Error Code: 05"
            long count = 0;
            const size_t test = line.find("  ", 2);
            const size_t colon = line.find(": ", test == std::string::npos ? 0 : test);
            if (std::sscanf(line.c_str(), "%ld", &count) == 1 && test != std::string::npos &&
                colon != std::string::npos)
                f.failuresByTest[line.substr(test + 2, colon - test - 2)] += count;
        }
    }
    return f;
}

void Open(Browser& browser, const std::string& url)
{
    std::string error;
    ASSERT_TRUE(browser.Go(url, &error)) << error;
    json state;
    ASSERT_TRUE(browser.WaitUntil("const s = document.documentElement.dataset.state;"
                                  "return s === 'ready' || s === 'error' ? s : null;",
                                  kPageTimeout, &state, &error))
        << url << ": " << error;
    ASSERT_EQ(state, "ready") << url << ": " << browser.Text("#error");
}

int Renders(Browser& browser)
{
    json n;
    std::string error;
    if (!browser.Run("return Number(document.documentElement.dataset.renders || 0);", json::array(),
                     &n, &error))
        return -1;
    return n.get<int>();
}

void WaitForRenders(Browser& browser, int than)
{
    std::string error;
    ASSERT_TRUE(browser.WaitUntil(
        "return Number(document.documentElement.dataset.renders || 0) > " + std::to_string(than) +
            " && document.documentElement.dataset.state === 'ready';",
        kPageTimeout, nullptr, &error))
        << error << " " << browser.Text("#error");
}

void FollowLinkTo(Browser& browser, const std::string& link, const std::string& pathStart)
{
    std::string error;
    ASSERT_TRUE(browser.Click(link, &error)) << error;
    ASSERT_TRUE(browser.WaitUntil("return document.documentElement.dataset.state === 'ready' &&"
                                  " location.pathname.startsWith(arguments[0]);",
                                  {pathStart}, kPageTimeout, nullptr, &error))
        << error;
}

void ExpectNoConsoleErrors(Browser& browser)
{
    std::vector<std::string> messages;
    std::string error;
    ASSERT_TRUE(browser.ConsoleErrors(&messages, &error)) << error;
    for (const std::string& m : messages) ADD_FAILURE() << "console: " << m;
}

std::vector<std::vector<std::string>> TableRows(Browser& browser, const std::string& selector)
{
    json rows;
    std::string error;
    EXPECT_TRUE(browser.Run("return [...document.querySelectorAll(arguments[0] + ' tbody tr')]"
                            ".map(r => [...r.cells].map(c => c.innerText.trim()));",
                            {selector}, &rows, &error))
        << error;
    return rows.is_array() ? rows.get<std::vector<std::vector<std::string>>>()
                           : std::vector<std::vector<std::string>>{};
}
