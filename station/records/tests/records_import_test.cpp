// benchmate-records import, on both databases: reports the station recorded already are not
// added again; only genuine reports are taken (authentication value, name against Board ID,
// the signature where the line signs); links, oversized files and whatever is no report are
// skipped and listed while the rest is imported.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "station/engine/Report.h"
#include "station/panel/PanelTemplate.h"
#include "station/records/ReportSignature.h"
#include "station/records/tests/RecordsTesting.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

const char kKey[] = "0123456789abcdef-station-key";
const char kDate[] = "2009_07_05_08_04_09";

// A report as the station writes it, with the authentication value of its name unless one is
// given.
std::string OldReport(const std::string& board, const std::string& verdict = "PASSED",
                      const std::string& boardLine = "", int authentication = -1)
{
    std::string text = "Board ID: " + (boardLine.empty() ? board : boardLine) +
                       "\nTester: JD\nDate and Time: " + kDate + "\n";
    for (int row = 0; row < TEST_ROW_COUNT; ++row)
        text += "Test " + std::to_string(row) + " " + verdict + "\n";
    char line[32];
    std::snprintf(line, sizeof line, "Authentication: %04x\n",
                  authentication >= 0 ? static_cast<unsigned>(authentication)
                                      : ReportAuthentication(ReportFileName(board, kDate),
                                                             DEFAULT_REPORT_MULTIPLIER));
    return text + line;
}

std::string Name(const std::string& board) { return ReportFileName(board, kDate); }

struct ImportTest : DatabaseTest {
    void SetUp() override
    {
        DatabaseTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Settings("");
        std::filesystem::create_directory("reports");
    }
    void Settings(const std::string& more)
    {
        WriteText("Tallyrig.ini", "[Records]\nDatabase=" + location + "\n" + more);
    }
    // The import of reports/, held to a minute so that one that blocks fails.
    int Import(const std::vector<std::string>& options, std::string* out, std::string* err)
    {
        std::vector<std::string> args = {"60", BENCHMATE_RECORDS_PROGRAM, "import", "reports"};
        args.insert(args.end(), options.begin(), options.end());
        return RunTool("/usr/bin/timeout", args, out, err);
    }
    std::vector<SessionRecord> Stored()
    {
        std::vector<SessionRecord> records;
        std::string error;
        auto store = OpenStore();
        if (store) {
            EXPECT_TRUE(store->Find({}, &records, &error)) << error;
        }
        return records;
    }
};

TEST_P(ImportTest, ReportsTheStationRecordedAreNotAddedAgain)
{
    {
        // The station records its session: the tester fails row 0 of board B40.
        PanelFixture f(true);
        f.panel.Model().UserClick(kRowIds[0].start);
        f.panel.Model().UserClick(kRowIds[0].fail);
        TesterWritesReport(f.host, f.panel, "JD", "B40");
        ASSERT_EQ(f.panel.Model().GetText(IDC_STATUS), "Results database: 1 record(s) stored.");
    }
    // The report and its signature file (the station signs by default).
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".rpt" || e.path().extension() == ".sig")
            std::filesystem::rename(e.path(), "reports" / e.path().filename());
    WriteText("reports/" + Name("B41"), OldReport("B41"));  // from before signing

    std::string out, err;
    EXPECT_EQ(Import({"--allow-unsigned"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "imported 1, already there 1, not reports 0\n") << err;
    EXPECT_EQ(Import({"--allow-unsigned"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "imported 0, already there 2, not reports 0\n") << err;

    const std::vector<SessionRecord> records = Stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].board + records[1].board, "B41B40") << "oldest first";
    EXPECT_FALSE(records[1].imported) << "the station's own record stays";
    ASSERT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"stats"}, &out, &err), 0) << err;
    EXPECT_NE(out.find("  1  Jumper and Power Test: "), std::string::npos)
        << "the failure counted once:\n"
        << out;
}

TEST_P(ImportTest, OnlyReportsAreTakenAndWhatIsNoneIsListed)
{
    WriteText("reports/" + Name("B50"), OldReport("B50"));
    const int genuine51 = ReportAuthentication(Name("B51"), DEFAULT_REPORT_MULTIPLIER);
    ASSERT_NE(genuine51, 0);
    WriteText("reports/" + Name("B51"), OldReport("B51", "PASSED", "", 0));
    WriteText("reports/" + Name("B52"), OldReport("B52", "PASSED", "B53"));
    WriteText("reports/notes.rpt", "not a report\n");
    WriteText("reports/huge.rpt", "");
    ASSERT_EQ(::truncate("reports/huge.rpt", 3LL << 30), 0);
    std::filesystem::create_symlink("/nowhere/at/all.rpt", "reports/gone.rpt");
    std::filesystem::create_symlink("/etc/passwd", "reports/passwd.rpt");
    std::filesystem::create_symlink(Name("B50"), "reports/again.rpt");
    ASSERT_EQ(::mkfifo("reports/pipe.rpt", 0600), 0);
    std::filesystem::create_directory("reports/folder.rpt");

    std::string out, err;
    EXPECT_EQ(Import({}, &out, &err), 0) << err;
    EXPECT_EQ(out, "imported 1, already there 0, not reports 9\n") << err;
    const struct {
        std::string file;
        const char* why;
    } refused[] = {
        {Name("B51"), "the authentication value does not match the file name"},
        {Name("B52"), "the file name does not match the report's Board ID and Date and Time"},
        {"notes.rpt", "the report has 1 lines, not 15"},
        {"huge.rpt", "larger than the 262144 bytes such a file may have"},
        {"gone.rpt", "a symbolic link, not followed"},
        {"passwd.rpt", "a symbolic link, not followed"},
        {"again.rpt", "a symbolic link, not followed"},
        {"pipe.rpt", "a named pipe, not a regular file"},
        {"folder.rpt", "a directory, not a regular file"},
    };
    for (const auto& r : refused) {
        const size_t at = err.find("reports/" + r.file + " not imported: ");
        ASSERT_NE(at, std::string::npos) << r.file << "\n" << err;
        EXPECT_NE(err.substr(at, err.find('\n', at) - at).find(r.why), std::string::npos)
            << r.file << "\n"
            << err;
    }
    EXPECT_EQ(err.find("root:"), std::string::npos) << "nothing of /etc/passwd shown";
    const std::vector<SessionRecord> records = Stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].board, "B50");
    EXPECT_TRUE(records[0].imported);
}

TEST_P(ImportTest, WhereTheLineSignsASignatureDecidesUnlessUnsignedReportsAreAccepted)
{
    Settings("KeyFile=station.key\n");
    WriteText("station.key", std::string(kKey) + "\n");
    ::chmod("station.key", 0600);
    const std::string signedText = OldReport("B60");
    WriteText("reports/" + Name("B60"), signedText);
    WriteText("reports/" + Name("B60") + ".sig", SignatureFileText(SignReport(signedText, kKey)));
    // B61's verdicts edited after signing.
    WriteText("reports/" + Name("B61"), OldReport("B61", "FAILED"));
    WriteText("reports/" + Name("B61") + ".sig",
              SignatureFileText(SignReport(OldReport("B61"), kKey)));
    WriteText("reports/" + Name("B62"), OldReport("B62"));  // from before signing

    std::string out, err;
    EXPECT_EQ(Import({}, &out, &err), 0) << err;
    EXPECT_EQ(out, "imported 1, already there 0, not reports 2\n") << err;
    EXPECT_NE(err.find(Name("B61") + " not imported: the signature does not match"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(Name("B62") + " not imported: it has no signature file"), std::string::npos)
        << err;
    EXPECT_EQ(err.find(kKey), std::string::npos);

    EXPECT_EQ(Import({"--allow-unsigned"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "imported 1, already there 1, not reports 1\n") << err;
    const std::vector<SessionRecord> records = Stored();
    ASSERT_EQ(records.size(), 2u);
    for (const SessionRecord& r : records) {
        SCOPED_TRACE(r.board);
        EXPECT_TRUE(r.imported);
        EXPECT_EQ(r.signature, r.board == "B60" ? SignReport(signedText, kKey) : "");
    }
    const std::string id = records[0].board == "B60" ? records[0].id : records[1].id;
    ASSERT_EQ(RunTool(BENCHMATE_RECORDS_PROGRAM, {"show", id}, &out, &err), 0) << err;
    EXPECT_NE(out.find("Signature:   HMAC-SHA256 " + SignReport(signedText, kKey) +
                       " (imported, checked)"),
              std::string::npos)
        << out;
}

RECORDS_ON_BOTH_DATABASES(ImportTest);

}  // namespace
