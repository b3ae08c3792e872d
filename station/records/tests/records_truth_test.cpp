// What the tester is told about a session's record is where the record is: a spool that is full
// or read-only while older records wait and the database cannot be reached (in neither place),
// a stray file in the spool or a read-only spool while the database takes the record (stored),
// eight stations sharing one spool (each told the truth); and a database held locked by another
// client does not hold the window: within seconds the record is in the spool and the tester
// is told so.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include "platform/tests/UserSwitch.h"
#include "station/panel/PanelTemplate.h"
#include "station/records/OpenDatabase.h"
#include "station/records/RecordJson.h"
#include "station/records/RecordSpool.h"
#include "station/records/RecordsSettings.h"
#include "station/records/tests/RecordsTesting.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"

using namespace testsupport;

namespace {

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// One session on the panel (row 0 passed by the tester, the report for board); gives the text
// the tester was shown with the report.
std::string Session(const std::string& board)
{
    PanelFixture f(true);
    f.panel.Model().UserClick(kRowIds[0].start);
    f.panel.Model().UserClick(kRowIds[0].pass);
    TesterWritesReport(f.host, f.panel, "JD", board);
    return f.panel.Model().GetText(IDC_STATUS);
}

// Whether the database at location holds a record of board.
bool Stored(const std::string& location, const std::string& board)
{
    std::string error;
    auto store = RecordStore::Open(location, &error);
    std::vector<SessionRecord> records;
    RecordFilter filter;
    filter.board = board;
    return store && store->Find(filter, &records, &error) && records.size() == 1;
}

// Whether a record of board waits in the spool folder.
bool Spooled(const std::string& folder, const std::string& board)
{
    for (const std::string& file : RecordSpool(folder).Waiting()) {
        SessionRecord r;
        std::string why;
        if (RecordFromJson(ReadText(file), &r, &why) && r.board == board) return true;
    }
    return false;
}

// An older record waiting in the spool, as an earlier session left it.
void OlderRecordWaits()
{
    std::string why;
    ASSERT_TRUE(RecordSpool(DEFAULT_RECORDS_SPOOL).Put(SampleRecord("OLD", "JD"), &why)) << why;
}

TEST(RecordTruth, ASpoolThatTakesNothingWhileOlderRecordsWaitIsNoPlaceForTheRecord)
{
    const struct {
        const char* what;
        bool readOnly;  // else full
    } cases[] = {{"full", false}, {"read-only", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkingFolder dir;
        WriteText("Tallyrig.ini", "[Records]\nDatabase=./gone/records.db\n");  // not reached
        OlderRecordWaits();
        ::chmod(DEFAULT_RECORDS_SPOOL, 0755);
        // The station's own files may be written; the spool takes nothing more.
        const int result =
            c.readOnly
                ? (::chown(".", 65534, 65534), RunAsOrdinaryUser([] {
                       const std::string status = Session("B1");
                       return Has(status, "Session NOT recorded: ") && !Has(status, "sent later") &&
                              Has(status, "1 record(s) wait in the spool");
                   }))
                : ChildProcess::Fork([] {
                      // Room for a report and its signature, none for a record.
                      ::signal(SIGXFSZ, SIG_IGN);
                      const rlimit small{2048, 2048};
                      ::setrlimit(RLIMIT_FSIZE, &small);
                      const std::string status = Session("B1");
                      std::fprintf(stderr, "%s\n", status.c_str());
                      return Has(status, "Session NOT recorded: ") && !Has(status, "sent later") &&
                                     Has(status, "1 record(s) wait in the spool")
                                 ? 0
                                 : 1;
                  })
                      .Wait()
                      .code;
        EXPECT_EQ(result, 0) << "the status did not say the record is nowhere";
        EXPECT_FALSE(Spooled(DEFAULT_RECORDS_SPOOL, "B1"));
        EXPECT_TRUE(Spooled(DEFAULT_RECORDS_SPOOL, "OLD"));
    }
}

using TruthTest = DatabaseTest;

TEST_P(TruthTest, AStrayFileOrAReadOnlySpoolDoesNotHideAStoredRecord)
{
    WriteText("Tallyrig.ini", "[Records]\nDatabase=" + location + "\n");
    // A stray file: the record is stored, and the file is named, left in place.
    std::filesystem::create_directory(DEFAULT_RECORDS_SPOOL);
    WriteText(std::string(DEFAULT_RECORDS_SPOOL) + "/notes.json", "not a record\n");
    const std::string status = Session("B1");
    EXPECT_EQ(status.rfind("Results database: 1 record(s) stored. The spool holds files that are "
                           "no records, left in place: ./BenchmateSpool/notes.json",
                           0),
              0u)
        << status;
    EXPECT_TRUE(Stored(location, "B1"));
    std::filesystem::remove(std::string(DEFAULT_RECORDS_SPOOL) + "/notes.json");

    // A read-only spool: the record goes to the database directly.
    if (GetParam() == "sqlite") ::chown(location.c_str(), 65534, 65534);
    ::chown(".", 65534, 65534);
    ::chown(DEFAULT_RECORDS_KEY_FILE, 65534, 65534);
    ::chmod(DEFAULT_RECORDS_SPOOL, 0755);
    EXPECT_EQ(RunAsOrdinaryUser([this] {
                  const std::string readOnly = Session("B2");
                  std::fprintf(stderr, "%s\n", readOnly.c_str());
                  return readOnly == "Results database: 1 record(s) stored." &&
                         Stored(location, "B2");
              }),
              0);
}

TEST_P(TruthTest, EightStationsSharingOneSpoolAreEachToldWhereTheirRecordIs)
{
    constexpr int kStations = 8, kSessions = 5;
    const std::string database = GetParam() == "sqlite" ? dir.File("line.db") : location;
    const std::string spool = dir.File("shared-spool");
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<ChildProcess> stations;
    for (int s = 0; s < kStations; ++s) {
        stations.push_back(ChildProcess::Fork([&, s] {
            const std::string folder = "station-" + std::to_string(s);
            std::filesystem::create_directory(folder);
            std::filesystem::current_path(folder);
            WriteText("Tallyrig.ini",
                      "[Records]\nDatabase=" + database + "\nSpool=" + spool + "\n");
            ::close(go[1]);
            char byte;
            if (::read(go[0], &byte, 1) != 0) return 3;
            int untrue = 0;
            for (int k = 0; k < kSessions; ++k) {
                const std::string board = "S" + std::to_string(s) + "-" + std::to_string(k);
                const std::string status = Session(board);
                const bool stored = status.rfind("Results database: ", 0) == 0 &&
                                    Has(status, "stored.") && !Has(status, "not reached");
                const bool waits = status.rfind("Results database not reached: ", 0) == 0;
                // Told stored: the database has it. Told it waits: the spool has it, or another
                // station has sent it meanwhile.
                if (!(stored && Stored(database, board)) &&
                    !(waits && (Spooled(spool, board) || Stored(database, board)))) {
                    std::fprintf(stderr, "%s: %s\n", board.c_str(), status.c_str());
                    ++untrue;
                }
            }
            return untrue == 0 ? 0 : 1;
        }));
        ASSERT_TRUE(stations.back().Started());
    }
    ::close(go[0]);
    ::close(go[1]);
    for (ChildProcess& station : stations) EXPECT_EQ(station.Wait().code, 0);

    // A last start sends what still waits: every session is stored once.
    std::filesystem::create_directory("last");
    std::filesystem::current_path("last");
    WriteText("Tallyrig.ini", "[Records]\nDatabase=" + database + "\nSpool=" + spool + "\n");
    {
        PanelFixture next(true);
        next.panel.SendWaitingRecords();
    }
    std::string error;
    auto store = RecordStore::Open(database, &error);
    ASSERT_TRUE(store) << error;
    std::vector<SessionRecord> records;
    ASSERT_TRUE(store->Find({}, &records, &error)) << error;
    EXPECT_EQ(records.size(), static_cast<size_t>(kStations * kSessions));
    EXPECT_TRUE(RecordSpool(spool).Waiting().empty());
}

TEST_P(TruthTest, ADatabaseHeldLockedLeavesTheRecordInTheSpoolWithinSeconds)
{
    WriteText("Tallyrig.ini", "[Records]\nDatabase=" + location + "\n");
    ASSERT_TRUE(OpenStore());  // the tables are there
    std::string error;
    std::unique_ptr<SqlConnection> holder = OpenSqlConnection(location, &error);
    ASSERT_TRUE(holder) << error;
    if (GetParam() == "sqlite") {
        ASSERT_TRUE(holder->Run("BEGIN EXCLUSIVE", &error)) << error;
    } else {
        ASSERT_TRUE(holder->Run("BEGIN", &error)) << error;
        ASSERT_TRUE(holder->Run("LOCK TABLE sessions IN ACCESS EXCLUSIVE MODE", &error)) << error;
    }

    PanelFixture f(true);
    size_t recordingFrames = 0;
    f.painted.onFrame = [&](const FlushRecorder::Frame& frame) {
        if (frame.status.rfind(std::string(RECORDING_TEXT) + " (", 0) == 0) ++recordingFrames;
    };
    f.panel.Model().UserClick(kRowIds[0].start);
    f.panel.Model().UserClick(kRowIds[0].pass);
    const auto start = std::chrono::steady_clock::now();
    TesterWritesReport(f.host, f.panel, "JD", "B1");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, RECORDS_WAIT_LIMIT_MS / 1000.0 + 2);
    EXPECT_GT(recordingFrames, 0u) << "the window did not paint while the database was waited for";
    ASSERT_FALSE(f.host.messages.empty());
    EXPECT_EQ(f.host.messages.back().caption, "Report Written");
    EXPECT_TRUE(Has(f.host.messages.back().text,
                    "Results database not reached: 1 record(s) wait in the spool"))
        << f.host.messages.back().text;
    EXPECT_TRUE(Spooled(DEFAULT_RECORDS_SPOOL, "B1"));

    // The lock goes; the next start sends the record, once.
    ASSERT_TRUE(holder->Run("ROLLBACK", &error)) << error;
    holder.reset();
    PanelFixture next(true);
    next.panel.SendWaitingRecords();
    EXPECT_EQ(next.panel.Model().GetText(IDC_STATUS), "Results database: 1 record(s) stored.");
    EXPECT_TRUE(Stored(location, "B1"));
}

RECORDS_ON_BOTH_DATABASES(TruthTest);

}  // namespace
