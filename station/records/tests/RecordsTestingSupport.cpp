#include "station/records/tests/RecordsTesting.h"

#include <cstdio>
#include <cstdlib>

#include "station/panel/PanelTemplate.h"
#include "station/panel/TestInfoDlg.h"
#include "testsupport/ChildProcess.h"

void DatabaseTest::SetUp()
{
    if (GetParam() == "postgres") {
        if (PostgresServer::ProgramFolder().empty())
            GTEST_SKIP() << "the PostgreSQL server programs (initdb, pg_ctl) are not installed; "
                            "scripts/install-deps.sh installs them";
        std::string error;
        ASSERT_TRUE(server.Start(&error)) << error;
        location = server.Url();
    } else {
        location = dir.File("records.db");
    }
}

std::unique_ptr<RecordStore> DatabaseTest::OpenStore()
{
    std::string error;
    std::unique_ptr<RecordStore> store = RecordStore::Open(location, &error);
    EXPECT_TRUE(store) << error;
    return store;
}

SessionRecord SampleRecord(const std::string& board, const std::string& tester,
                           const std::string& testedAt)
{
    SessionRecord r;
    r.id = NewRecordId();
    r.station = "line-1";
    r.tester = tester;
    r.board = board;
    r.testedAt = testedAt;
    r.reportName = board + "_2026_12_20_09_15_00.rpt";
    r.reportText = "Board ID: " + board + "\nTester: " + tester + "\n";
    r.signature = std::string(64, 'a');
    r.recordedAt = "2026-12-20 08:15:01";
    const char* verdicts[] = {"PASSED",  "SKIPPED", "PASSED",  "FAILED",  "PASSED", "INCOMPLETE",
                              "SKIPPED", "SKIPPED", "SKIPPED", "SKIPPED", "PASSED"};
    for (int row = 0; row < 11; ++row) {
        RowRecord rr;
        rr.row = row;
        rr.test = "Test of row " + std::to_string(row);
        rr.verdict = verdicts[row];
        rr.shownText = rr.test + " " + rr.verdict;
        rr.durationMs = 100 * row;
        if (row >= 2 && row <= 5) {
            rr.statusCode = row == 3 ? 1 : 0;
            rr.errorCode = row == 3 ? 5 : row == 5 ? 16 : 0;
        }
        if (row == 3) rr.shownText = "FLASH Test FAILED: Status Code: 01, Error Code: 05";
        if (row == 4) rr.dataWords = {2, 1, 3, 3, 2, 4, 5, 2147483647, -1};
        r.rows.push_back(rr);
    }
    return r;
}

void ExpectSameRecord(const SessionRecord& e, const SessionRecord& a)
{
    EXPECT_EQ(a.id, e.id);
    EXPECT_EQ(a.station, e.station);
    EXPECT_EQ(a.tester, e.tester);
    EXPECT_EQ(a.board, e.board);
    EXPECT_EQ(a.testedAt, e.testedAt);
    EXPECT_EQ(a.reportName, e.reportName);
    EXPECT_EQ(a.reportText, e.reportText);
    EXPECT_EQ(a.signature, e.signature);
    EXPECT_EQ(a.imported, e.imported);
    EXPECT_EQ(a.recordedAt, e.recordedAt);
    ASSERT_EQ(a.rows.size(), e.rows.size());
    for (size_t i = 0; i < e.rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(a.rows[i].row, e.rows[i].row);
        EXPECT_EQ(a.rows[i].test, e.rows[i].test);
        EXPECT_EQ(a.rows[i].verdict, e.rows[i].verdict);
        EXPECT_EQ(a.rows[i].shownText, e.rows[i].shownText);
        EXPECT_EQ(a.rows[i].statusCode, e.rows[i].statusCode);
        EXPECT_EQ(a.rows[i].errorCode, e.rows[i].errorCode);
        EXPECT_EQ(a.rows[i].dataWords, e.rows[i].dataWords);
        EXPECT_EQ(a.rows[i].durationMs, e.rows[i].durationMs);
    }
}

int RunTool(const std::string& tool, const std::vector<std::string>& args, std::string* out,
            std::string* err)
{
    std::vector<std::string> argv = {tool};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildSetup setup;
    setup.capture = true;
    setup.captureErrors = false;  // the tool's errors go to *err, or to the test's log
    setup.errorsApart = err != nullptr;
    testsupport::ChildProcess child(argv, setup);
    *out = child.ReadAll();
    const int code = child.Wait().code;
    if (err) *err = child.Errors();
    return code;
}

const std::vector<std::string>& HostileTexts()
{
    static const std::vector<std::string> texts = {
        "O'Brien",          "B17'; DROP TABLE sessions; --",
        "\"quoted\" board", "x') OR ('1'='1",
        "100%_match\\",     "$1 $2 ?",
        "B\xc3\xa9 <&>",
    };
    return texts;
}

const std::vector<UrlWithPassword>& UrlsWithPasswords()
{
    static const std::vector<UrlWithPassword> urls = {
        {"postgresql://u:S3cr%t!@/db?host=/nonexistent", {"S3cr"}},  // quoted as a bad token
        {"postgresql://u:Qz7s3cret@[::1/db", {"Qz7s3cret"}},         // the whole URL quoted
        {"PostgreSQL://u:Wq9s3cret@/db?host=/nonexistent", {"Wq9s3cret"}},
        {"POSTGRES:///db?host=/nonexistent&password=Xk5s3cret&user=u", {"Xk5s3cret"}},
        {"postgres:///db?host=/nonexistent&password=Jm%zz4s3cret", {"Jm%", "4s3cret"}},
        {"postgresql://u:Zz8q/Yy8q@/db?host=/nonexistent", {"Zz8q", "Yy8q"}},  // '/' unescaped
        {"postgresql://u:Pp@6Vv6@/db?host=/nonexistent", {"Pp@", "6Vv6"}},     // '@' unescaped
    };
    return urls;
}

void TesterWritesReport(platform::FakeDialogHost& host, CBoardTestDlg& panel,
                        const std::string& tester, const std::string& board)
{
    host.SetScript(IDD_TEST_INFO, [=](ui::DialogModel& d) {
        d.UserType(IDC_TESTER_INITIALS, tester);
        d.UserType(IDC_BOARD_NUMBER, board);
        d.UserClick(ui::ID_OK);
    });
    panel.Model().ResetEnd();
    panel.Model().UserClick(IDC_REPORT);
}
