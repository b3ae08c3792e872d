// The report's signature as the checker sees it: the panel's signed report is genuine with
// all lines signed; an edited verdict line, an edited or empty signature and another
// station's key are not; without a signature only the name and date are protected. The key
// appears in no output, record or spool.
#include <gtest/gtest.h>

#include <filesystem>

#include "station/panel/PanelTemplate.h"
#include "station/panel/TestInfoDlg.h"
#include "station/records/RecordsSettings.h"
#include "station/records/ReportSignature.h"
#include "station/records/tests/RecordsTesting.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

const char kKey[] = "0123456789abcdef-station-key";

std::string OnlyReportName()
{
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".rpt") return e.path().filename().string();
    return "";
}

// One session on the panel: the tester passes row 0, then the report for B17.
void PanelWritesAReport()
{
    PanelFixture f(true);
    f.panel.Model().UserClick(kRowIds[0].start);
    f.panel.Model().UserClick(kRowIds[0].pass);
    f.host.SetScript(IDD_TEST_INFO, [](ui::DialogModel& d) {
        d.UserType(IDC_TESTER_INITIALS, "JD");
        d.UserType(IDC_BOARD_NUMBER, "B17");
        d.UserClick(ui::ID_OK);
    });
    f.panel.Model().UserClick(IDC_REPORT);
    ASSERT_TRUE(f.panel.Model().Ended());
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ReportSignature, TheCheckerFindsEveryChangeToASignedReport)
{
    WorkingFolder dir;
    const std::string settings = "[Records]\nKeyFile=station.key\n";
    WriteText("Tallyrig.ini", settings);
    WriteText("station.key", std::string(kKey) + "\n");
    PanelWritesAReport();
    const std::string name = OnlyReportName();
    ASSERT_FALSE(name.empty());
    const std::string report = ReadText(name);
    const std::string signature = ReadText(name + ".sig");
    ASSERT_EQ(signature.rfind("HMAC-SHA256 ", 0), 0u) << signature;
    std::string editedSignature = signature;  // its first digit changed
    editedSignature[12] = signature[12] == '0' ? '1' : '0';

    const struct {
        const char* what;
        std::string report, signature, key, settings;  // signature "": no signature file
        std::vector<std::string> options;
        int status;
        const char* says;
    } cases[] = {
        {"as written", report, signature, kKey, settings, {}, 0, "genuine, all lines signed"},
        {"a verdict line edited",
         Replaced(report, "Test 3 SKIPPED", "Test 3 PASSED"),
         signature,
         kKey,
         settings,
         {},
         1,
         "NOT GENUINE: the signature does not match the report's text"},
        {"the tester line edited",
         Replaced(report, "Tester: JD", "Tester: AK"),
         signature,
         kKey,
         settings,
         {},
         1,
         "NOT GENUINE: the signature does not match"},
        {"the signature edited",
         report,
         editedSignature,
         kKey,
         settings,
         {},
         1,
         "NOT GENUINE: the signature does not match"},
        {"the signature emptied",
         report,
         "HMAC-SHA256 \n",
         kKey,
         settings,
         {},
         1,
         "does not hold a signature"},
        {"another station's key",
         report,
         signature,
         "another-station-key-0000",
         settings,
         {},
         1,
         "NOT GENUINE"},
        {"no signature", report, "", kKey, settings, {}, 0, "only the name and date are protected"},
        {"no signature, one required",
         report,
         "",
         kKey,
         settings,
         {"--require-signature"},
         1,
         "NOT GENUINE: it has no signature file"},
        {"signed, but no key to check it", report, signature, kKey, "", {}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(name, c.report);
        std::filesystem::remove(name + ".sig");
        if (!c.signature.empty()) WriteText(name + ".sig", c.signature);
        WriteText("station.key", c.key);
        WriteText("Tallyrig.ini", c.settings);
        std::vector<std::string> args = c.options;
        args.push_back(name);
        std::string out;
        EXPECT_EQ(RunTool(BENCHMATE_CHECK_REPORT_PROGRAM, args, &out), c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find(kKey), std::string::npos);
    }

    // The key is in no file the station wrote but its own key file.
    for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
        if (!e.is_regular_file() || e.path().filename() == "station.key") continue;
        EXPECT_EQ(ReadText(e.path().string()).find(kKey), std::string::npos) << e.path();
    }
}

TEST(ReportSignature, WithoutAKeyFileNothingIsSignedAndTheRecordSaysSo)
{
    WorkingFolder dir;
    PanelWritesAReport();  // no settings at all: the default database, no key
    const std::string name = OnlyReportName();
    ASSERT_FALSE(name.empty());
    EXPECT_FALSE(std::filesystem::exists(name + ".sig"));
    std::string error;
    auto store = RecordStore::Open(DEFAULT_RECORDS_DATABASE, &error);
    ASSERT_TRUE(store) << error;
    std::vector<SessionRecord> records;
    ASSERT_TRUE(store->Find({}, &records, &error)) << error;
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].signature, "");
    std::string out;
    EXPECT_EQ(RunTool(BENCHMATE_CHECK_REPORT_PROGRAM, {name}, &out), 0);
    EXPECT_NE(out.find("only the name and date are protected"), std::string::npos) << out;
}

TEST(ReportSignature, AKeyThatCannotBeReadLeavesTheReportUnsignedAndSaysWhy)
{
    WorkingFolder dir;
    WriteText("Tallyrig.ini", "[Records]\nKeyFile=missing.key\n");
    PanelFixture f(true);
    f.panel.Model().UserClick(kRowIds[0].start);
    f.host.SetScript(IDD_TEST_INFO, [](ui::DialogModel& d) {
        d.UserType(IDC_TESTER_INITIALS, "JD");
        d.UserType(IDC_BOARD_NUMBER, "B17");
        d.UserClick(ui::ID_OK);
    });
    f.panel.Model().UserClick(IDC_REPORT);
    const std::string status = f.panel.Model().GetText(IDC_STATUS);
    EXPECT_EQ(status.rfind("Report not signed: the key file missing.key cannot be read", 0), 0u)
        << status;
    EXPECT_NE(status.find("Results database: 1 record(s) stored."), std::string::npos) << status;
    WriteText("short.key", "too short\n");
    std::string key, reason;
    EXPECT_FALSE(ReadStationKey("short.key", &key, &reason));
    EXPECT_NE(reason.find("holds no key of at least 16 bytes"), std::string::npos) << reason;
}

}  // namespace
