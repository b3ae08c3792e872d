// The station records every written report: the panel's session with every row lands in the
// database (SQLite by default, or a private PostgreSQL server), signed; a database that cannot
// be reached leaves the record in the spool until a later start sends it, once; four station
// processes writing at once lose and double nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/PosixSerial.h"
#include "station/panel/PanelTemplate.h"
#include "station/records/RecordSpool.h"
#include "station/records/RecordsSettings.h"
#include "station/records/ReportSignature.h"
#include "station/records/tests/RecordsTesting.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TestBoardProcess.h"

using namespace testsupport;

namespace {

const char kKey[] = "0123456789abcdef-station-key";

void WriteSettings(const std::string& database, const std::string& station = "bench-3")
{
    std::string text = "[Records]\nKeyFile=station.key\nStation=" + station + "\n";
    if (!database.empty()) text += "Database=" + database + "\n";
    WriteText("Tallyrig.ini", text);
    WriteText("station.key", std::string(kKey) + "\n");
}

// Row 0 judged by the tester, nothing on the line: a whole session on the control model.
void TesterPassesRowZero(CBoardTestDlg& panel)
{
    panel.Model().UserClick(kRowIds[0].start);
    panel.Model().UserClick(kRowIds[0].pass);
}

std::vector<SessionRecord> AllRecords(const std::string& location)
{
    std::string error;
    std::vector<SessionRecord> records;
    auto store = RecordStore::Open(location, &error);
    EXPECT_TRUE(store) << error;
    if (store) {
        EXPECT_TRUE(store->Find({}, &records, &error)) << error;
    }
    return records;
}

std::string OnlyReportName()
{
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".rpt") return e.path().filename().string();
    return "";
}

using RecordingTest = DatabaseTest;

TEST_P(RecordingTest, APanelSessionOverTheLineIsRecordedWithEveryRowAndSigned)
{
    // SQLite by its default name; PostgreSQL by URL.
    WriteSettings(GetParam() == "sqlite" ? "" : location);
    if (GetParam() == "sqlite") location = DEFAULT_RECORDS_DATABASE;
    TestBoardProcess board(
        TESTBOARD_PROGRAM,
        "1 delay=20\n2 status=1 error=5 delay=20\n3 data=2,1,3,3,2,4,5 delay=20\n"
        "4 error=0x10 delay=20\n5 status=2 delay=20\n");
    ASSERT_TRUE(board.Ready());
    platform::PosixSerialSystem serial("./no-such-settings.ini");
    platform::FakeDialogHost host;
    RecordingShell shell;
    RecordingSleeper sleeper;
    CBoardTestApp app(serial, host, shell, sleeper, [](int) {});
    app.OpenPort(board.Link());
    ASSERT_NE(app.Link().m_hComm, nullptr);
    CBoardTestDlg panel(app);
    panel.m_bFullSetup = true;
    panel.OnInitDialog();

    TesterPassesRowZero(panel);
    for (int row = 2; row <= 6; ++row) panel.Model().UserClick(kRowIds[row].start);
    panel.Model().UserClick(kRowIds[5].fail);  // the tester decides PWM
    const std::string tester = "J'D";
    const std::string boardNumber = "B17'; DROP TABLE sessions; --";
    TesterWritesReport(host, panel, tester, boardNumber);
    ASSERT_TRUE(panel.Model().Ended());
    EXPECT_EQ(panel.Model().GetText(IDC_STATUS), "Results database: 1 record(s) stored.");

    const std::string name = OnlyReportName();
    ASSERT_FALSE(name.empty());
    const std::vector<SessionRecord> records = AllRecords(location);
    ASSERT_EQ(records.size(), 1u);
    const SessionRecord& r = records[0];
    EXPECT_EQ(r.board, boardNumber);
    EXPECT_EQ(r.tester, tester);
    EXPECT_EQ(r.station, "bench-3");
    EXPECT_EQ(r.reportName, name);
    EXPECT_EQ(r.reportText, ReadText(name));
    EXPECT_EQ(r.testedAt, TestedAtFromReportDateTime(name.substr(boardNumber.size() + 1, 19)));
    EXPECT_FALSE(r.imported);
    EXPECT_EQ(r.signature, SignatureFromFileText(ReadText(name + ".sig")));
    EXPECT_EQ(r.signature, SignReport(r.reportText, kKey));
    EXPECT_EQ(OverallResult(r), "FAILED");

    using Codes = std::optional<int64_t>;
    const struct {
        const char* verdict;
        const char* shown;
        Codes status, error;
        std::vector<int64_t> data;
    } rows[TEST_ROW_COUNT] = {
        {"PASSED", "Jumper and Power Test PASSED: Result determined by operator", {}, {}, {}},
        {"SKIPPED", "", {}, {}, {}},
        {"PASSED", "SRAM Test PASSED.", 0, 0, {}},
        {"FAILED", "FLASH Test FAILED: Status Code: 01, Error Code: 05", 1, 5, {}},
        {"PASSED", "Switches Test PASSED.. INFO: ON=1,3.OFF=2,4,5.", 0, 0, {2, 1, 3, 3, 2, 4, 5}},
        {"FAILED", "PWM Test FAILED: Result determined by operator", 0, 16, {}},
        {"SKIPPED", "LEDs Test SKIPPED: No additional status available", 2, 0, {}},
        {"SKIPPED", "", {}, {}, {}},
        {"SKIPPED", "", {}, {}, {}},
        {"SKIPPED", "", {}, {}, {}},
        {"SKIPPED", "", {}, {}, {}},
    };
    ASSERT_EQ(r.rows.size(), static_cast<size_t>(TEST_ROW_COUNT));
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const RowRecord& got = r.rows[row];
        EXPECT_EQ(got.row, row);
        EXPECT_EQ(got.test, kTestList[row].name);
        EXPECT_EQ(got.verdict, rows[row].verdict);
        EXPECT_EQ(got.shownText, rows[row].shown);
        EXPECT_EQ(got.statusCode, rows[row].status);
        EXPECT_EQ(got.errorCode, rows[row].error);
        EXPECT_EQ(got.dataWords, rows[row].data);
        // The board takes 20 ms before each reply, so a board row cannot take less.
        if (row >= 2 && row <= 6) {
            EXPECT_GE(got.durationMs, 20);
        }
    }
    EXPECT_TRUE(RecordSpool(DEFAULT_RECORDS_SPOOL).Waiting().empty());
}

// The database goes away in the middle of a session and comes back later.
TEST_P(RecordingTest, AnUnreachableDatabaseSpoolsTheRecordUntilALaterStartSendsItOnce)
{
    const bool postgres = GetParam() == "postgres";
    // SQLite "goes away" as a database in a folder that is not there.
    const std::string database = postgres ? location : "./gone/records.db";
    WriteSettings(database);
    auto databaseGoes = [&] {
        std::string error;
        if (postgres) {
            ASSERT_TRUE(server.Stop(&error)) << error;
        }
    };
    auto databaseComes = [&] {
        std::string error;
        if (postgres) {
            ASSERT_TRUE(server.Start(&error)) << error;
        } else {
            std::filesystem::create_directory("gone");
        }
    };

    std::vector<std::string> boards = {"B1", "B2"};
    for (size_t i = 0; i < boards.size(); ++i) {
        PanelFixture f(true);
        f.panel.Model().UserClick(kRowIds[0].start);
        if (i == 0) databaseGoes();  // mid-session
        f.panel.Model().UserClick(kRowIds[0].pass);
        TesterWritesReport(f.host, f.panel, "JD", boards[i]);
        ASSERT_TRUE(f.panel.Model().Ended());
        const std::string status = f.panel.Model().GetText(IDC_STATUS);
        EXPECT_EQ(status.find("Results database not reached: " + std::to_string(i + 1) +
                              " record(s) wait in the spool and are sent later"),
                  0u)
            << status;
    }
    RecordSpool spool(DEFAULT_RECORDS_SPOOL);
    const std::vector<std::string> waiting = spool.Waiting();
    ASSERT_EQ(waiting.size(), 2u);
    const std::string keptCopy = ReadText(waiting[0]);

    databaseComes();
    {
        PanelFixture next(true);  // the next start sends what waits
        next.panel.SendWaitingRecords();
        EXPECT_EQ(next.panel.Model().GetText(IDC_STATUS), "Results database: 2 record(s) stored.");
    }
    EXPECT_TRUE(spool.Waiting().empty());
    std::vector<SessionRecord> records = AllRecords(database);
    ASSERT_EQ(records.size(), 2u);
    std::set<std::string> stored;
    for (const SessionRecord& r : records) {
        stored.insert(r.board);
        EXPECT_EQ(r.rows.size(), static_cast<size_t>(TEST_ROW_COUNT));
        EXPECT_EQ(r.rows[0].verdict, "PASSED");
    }
    EXPECT_EQ(stored, (std::set<std::string>{"B1", "B2"}));

    // A spool file whose removal failed after it was stored is sent again: nothing doubles.
    WriteText(waiting[0], keptCopy);
    PanelFixture again(true);
    again.panel.SendWaitingRecords();
    EXPECT_TRUE(spool.Waiting().empty());
    EXPECT_EQ(AllRecords(database).size(), 2u);
}

TEST_P(RecordingTest, FourStationProcessesWritingAtOnceLoseAndDoubleNothing)
{
    constexpr int kStations = 4, kSessions = 8;
    // One SQLite file shared by every process, or the one server.
    const std::string database = GetParam() == "sqlite" ? dir.File("line.db") : location;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<ChildProcess> stations;
    for (int s = 0; s < kStations; ++s) {
        stations.push_back(ChildProcess::Fork([&] {
            // A station of its own: its own folder, settings and spool.
            const std::string folder = "station-" + std::to_string(s);
            std::filesystem::create_directory(folder);
            std::filesystem::current_path(folder);
            WriteSettings(database, folder);
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 0) return 3;  // released when the pipe closes
            int failures = 0;
            for (int k = 0; k < kSessions; ++k) {
                PanelFixture f(true);
                TesterPassesRowZero(f.panel);
                TesterWritesReport(f.host, f.panel, "T" + std::to_string(s),
                                   "S" + std::to_string(s) + "-" + std::to_string(k));
                failures +=
                    f.panel.Model().GetText(IDC_STATUS) != "Results database: 1 record(s) stored.";
            }
            return failures == 0 ? 0 : 1;
        }));
        ASSERT_TRUE(stations.back().Started());
    }
    ::close(go[0]);
    ::close(go[1]);  // every station starts now
    for (ChildProcess& station : stations) {
        const pid_t pid = station.Pid();
        EXPECT_EQ(station.Wait().code, 0) << "station process " << pid;
    }

    const std::vector<SessionRecord> records = AllRecords(database);
    EXPECT_EQ(records.size(), static_cast<size_t>(kStations * kSessions));
    std::set<std::string> ids, boards;
    for (const SessionRecord& r : records) {
        ids.insert(r.id);
        boards.insert(r.board);
        EXPECT_EQ(r.rows.size(), static_cast<size_t>(TEST_ROW_COUNT)) << r.board;
        EXPECT_EQ(r.station, "station-" + r.board.substr(1, 1)) << r.board;
    }
    EXPECT_EQ(ids.size(), records.size());
    EXPECT_EQ(boards.size(), records.size());
    for (int s = 0; s < kStations; ++s)
        EXPECT_TRUE(RecordSpool("station-" + std::to_string(s) + "/" + DEFAULT_RECORDS_SPOOL)
                        .Waiting()
                        .empty());
}

RECORDS_ON_BOTH_DATABASES(RecordingTest);

}  // namespace
