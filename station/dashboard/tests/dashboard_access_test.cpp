// Who gets in: beyond 127.0.0.1 every request carries the token (a bearer header, or the
// cookie of the login page); the command refuses what it cannot serve safely; the database
// URL's password never reaches a page; the server's connections cannot change a record.
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "station/dashboard/DashboardAccess.h"
#include "station/dashboard/ServeCommand.h"
#include "station/dashboard/StorePool.h"
#include "station/dashboard/tests/DashboardTesting.h"

using nlohmann::json;

namespace {

const char kToken[] = "tok-3f9a1c77e2b54d0c9e8f6a1b2c3d4e5f";

TEST(DashboardAccess, AToken)
{
    const DashboardAccess open("");
    EXPECT_TRUE(open.Allows("", ""));
    const DashboardAccess access(kToken);
    const std::string bearer = std::string("Bearer ") + kToken;
    const struct {
        std::string authorization, cookie;
        bool allowed;
    } cases[] = {
        {"", "", false},
        {bearer, "", true},
        {std::string("bearer ") + kToken, "", true},
        {bearer + "x", "", false},
        {bearer.substr(0, bearer.size() - 1), "", false},
        {std::string("Basic ") + kToken, "", false},
        {std::string(kToken), "", false},
        {"", std::string("benchmate_dashboard=") + kToken, false},  // the token is no cookie
        {"", "benchmate_dashboard=", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(access.Allows(c.authorization, c.cookie), c.allowed)
            << c.authorization << " / " << c.cookie;

    // The login page's cookie lets in, among other cookies; another run's does not.
    const std::string cookie = access.LoginCookie();
    const std::string pair = cookie.substr(0, cookie.find(';'));
    EXPECT_TRUE(access.Allows("", "theme=dark; " + pair + "; lang=en"));
    EXPECT_FALSE(access.Allows("", "x" + pair));
    EXPECT_FALSE(DashboardAccess(kToken).Allows("", pair));
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_TRUE(access.TokenMatches(std::string(kToken) + "\n"));
    EXPECT_FALSE(access.TokenMatches("tok-"));
}

TEST(DashboardAccess, WhereTheLoginPageSendsABrowserOn)
{
    const struct {
        const char* next;
        const char* to;
    } cases[] = {
        {"/sessions?board=B1", "/sessions?board=B1"},
        {"", "/"},
        {"//elsewhere.example/", "/"},
        {"/\\elsewhere.example", "/"},
        {"https://elsewhere.example/", "/"},
        {"/x\r\nSet-Cookie: a=b", "/"},
        {"javascript:alert(1)", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(DashboardAccess::SafeNext(c.next), c.to) << c.next;
}

TEST(DashboardAccess, ListenAddresses)
{
    const struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"0.0.0.0:0", true, "0.0.0.0", 0},
        {"[::1]:9000", true, "::1", 9000},
        {"::1:9000", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {":8080", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:80a", false, "", 0},
        {"[]:80", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host;
        int port = -1;
        EXPECT_EQ(ParseListenAddress(c.text, &host, &port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

class ServeCommand : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto store = OpenStore();
        ASSERT_TRUE(store);
        bool added = false;
        std::string error;
        ASSERT_TRUE(store->Add(SampleRecord("B1", "JD"), &added, &error)) << error;
        dir.WriteFile("token.txt", std::string(kToken) + "\n");
        ::chmod("token.txt", 0600);
    }
};
using ServeCommandOnSqlite = ServeCommand;

TEST_P(ServeCommandOnSqlite, RefusesWhatItCannotServeSafely)
{
    dir.WriteFile("short.txt", "123456789012345\n");
    const struct {
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {{"--listen", "127.0.0.2:0"}, 2, "needs --token-file"},
        {{"--listen", "0.0.0.0:0"}, 2, "needs --token-file"},
        {{"--listen", "127.0.0.2:0", "--token-file", "missing.txt"},
         2,
         "cannot read the token file"},
        {{"--listen", "127.0.0.2:0", "--token-file", "short.txt"}, 2, "fewer than 16"},
        {{"--listen", "8080"}, 2, "--listen takes ADDR:PORT"},
        {{"--listen"}, 2, "--listen needs a value"},
        {{"--colour"}, 2, "unknown argument --colour"},
        {{"--help"}, 0, "usage: benchmate-records [--database URL|FILE] serve"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {BENCHMATE_RECORDS_PROGRAM, "--database", location,
                                         "serve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testsupport::ProgramRun run = testsupport::RunProgram(args);
        EXPECT_EQ(run.end.code, c.status) << c.says;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

TEST_P(ServeCommandOnSqlite, RefusesADatabaseThatIsNotThere)
{
    const testsupport::ProgramRun run = testsupport::RunProgram(
        {BENCHMATE_RECORDS_PROGRAM, "--database", "gone.db", "serve", "--listen", "127.0.0.1:0"});
    EXPECT_EQ(run.end.code, 2);
    EXPECT_NE(run.output.find("there is no database file gone.db"), std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists("gone.db"));
}

TEST_P(ServeCommandOnSqlite, BeyondTheLoopbackEveryRequestCarriesTheToken)
{
    // 127.0.0.2 is this machine too, but not the one address that needs no token.
    DashboardProcess server;
    std::string error;
    ASSERT_TRUE(
        server.Start(location, {"--listen", "127.0.0.2:0", "--token-file", "token.txt"}, &error))
        << error;
    ASSERT_EQ(server.Url().rfind("http://127.0.0.2:", 0), 0u) << server.Url();
    httplib::Client client(server.Url());
    const std::string bearer = std::string("Bearer ") + kToken;
    const struct {
        const char* path;
        std::string authorization;
        int status;
        const char* location;  // where a browser is sent
    } cases[] = {
        {"/api/overview", "", 401, ""},
        {"/api/overview", "Bearer tok-wrong-but-long-enough-0000", 401, ""},
        {"/api/overview", bearer + "x", 401, ""},
        {"/api/overview", bearer, 200, ""},
        {"/api/sessions?board=B1", bearer, 200, ""},
        {"/assets/chart.min.js", "", 401, ""},
        {"/assets/chart.min.js", bearer, 200, ""},
        {"/assets/dashboard.css", "", 200, ""},  // the login page's look
        {"/", "", 303, "/login?next=/"},
        {"/sessions?board=B1&page=2", "", 303, "/login?next=/sessions?board=B1&page=2"},
        {"/login", "", 200, ""},
    };
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (!c.authorization.empty()) headers.emplace("Authorization", c.authorization);
        const httplib::Result r = client.Get(c.path, headers);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, c.status) << c.path << " " << c.authorization;
        // (The client gives the address decoded; the browser below sees it as sent.)
        EXPECT_EQ(httplib::detail::decode_url(r->get_header_value("Location"), false), c.location)
            << c.path;
        if (c.status == 401) {
            EXPECT_EQ(r->get_header_value("WWW-Authenticate"),
                      "Bearer realm=\"benchmate-records\"");
        }
        EXPECT_EQ(r->body.find(kToken), std::string::npos) << c.path;
    }
    const httplib::Result wrong =
        client.Post("/login", "token=tok-wrong-but-long-enough-0000&next=%2F",
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(wrong);
    EXPECT_NE(wrong->body.find("That is not this server's token."), std::string::npos);
    EXPECT_FALSE(wrong->has_header("Set-Cookie"));

    // A person with a browser: the login page, a wrong token, then the right one.
    Browser browser;
    ASSERT_TRUE(browser.Start(1280, 800, &error)) << error;
    ASSERT_TRUE(browser.Go(server.Url() + "/sessions?board=B1", &error)) << error;
    EXPECT_EQ(browser.Url(), server.Url() + "/login?next=%2Fsessions%3Fboard%3DB1");
    EXPECT_EQ(browser.Text("#message"), "This server asks for its token.");
    ASSERT_TRUE(browser.Type("#token", "tok-wrong-but-long-enough-0000\ue007", &error)) << error;
    ASSERT_TRUE(browser.WaitUntil("return document.documentElement.dataset.state === 'refused';",
                                  std::chrono::seconds(60), nullptr, &error))
        << error;
    EXPECT_EQ(browser.Text("#message"), "That is not this server's token.");
    ASSERT_TRUE(browser.Type("#token", std::string(kToken) + "\ue007", &error)) << error;
    ASSERT_TRUE(browser.WaitUntil("return location.pathname === '/sessions' &&"
                                  " document.documentElement.dataset.state === 'ready';",
                                  std::chrono::seconds(60), nullptr, &error))
        << error << " at " << browser.Url();
    EXPECT_EQ(browser.Text("#total"), "1 session");
    ExpectNoConsoleErrors(browser);
}

TEST_P(ServeCommand, TheDatabasePasswordNeverReachesAPage)
{
    if (GetParam() != "postgres") GTEST_SKIP() << "an SQLite file has no password";
    // The private server lets its one user in without a password; the URL still names one.
    const std::string url = location + "&password=s3cret-pass";
    DashboardProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(url, {"--listen", "127.0.0.1:0"}, &error)) << error;
    EXPECT_EQ(server.Said().find("s3cret"), std::string::npos) << server.Said();
    EXPECT_NE(server.Said().find("password=***"), std::string::npos) << server.Said();
    Browser browser;
    ASSERT_TRUE(browser.Start(1280, 800, &error)) << error;
    Open(browser, server.Url() + "/");
    ASSERT_TRUE(browser.WaitUntil("return document.getElementById('database').innerText;",
                                  std::chrono::seconds(60), nullptr, &error))
        << error;
    EXPECT_NE(browser.Text("#database").find("password=***"), std::string::npos);
    json everything;
    ASSERT_TRUE(browser.Run("return document.documentElement.outerHTML;", json::array(),
                            &everything, &error))
        << error;
    EXPECT_EQ(everything.get<std::string>().find("s3cret"), std::string::npos);
}

TEST_P(ServeCommand, TheServersConnectionsCannotChangeARecord)
{
    StorePool pool(location);
    std::string error;
    StorePool::Lease store = pool.Acquire(&error);
    ASSERT_TRUE(store) << error;
    for (const char* change : {"DELETE FROM session_rows", "UPDATE sessions SET board = 'X'",
                               "INSERT INTO schema_version (version, applied_at) VALUES (99, 'x')",
                               "DROP TABLE sessions"}) {
        std::string refused;
        EXPECT_FALSE(store->Connection().Run(change, &refused)) << change;
        EXPECT_FALSE(refused.empty()) << change;
    }
    std::vector<SessionRecord> records;
    ASSERT_TRUE(OpenStore()->Find({}, &records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rows.size(), 11u);
}

RECORDS_ON_BOTH_DATABASES(ServeCommand);
INSTANTIATE_TEST_SUITE_P(Databases, ServeCommandOnSqlite, ::testing::Values("sqlite"),
                         [](const auto& info) { return info.param; });

}  // namespace
