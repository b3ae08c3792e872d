// A password in the database URL is never shown: not in the client library's own errors,
// however it split the URL, not in the shown location, and not on the station's status line or
// in its "Report Written" box, at the report or at the next start.
#include <gtest/gtest.h>

#include "station/panel/PanelTemplate.h"
#include "station/records/DatabaseLocation.h"
#include "station/records/OpenDatabase.h"
#include "station/records/tests/RecordsTesting.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

void ExpectNoPiece(const std::string& text, const UrlWithPassword& c)
{
    for (const std::string& piece : c.secret)
        EXPECT_EQ(text.find(piece), std::string::npos) << text;
}

TEST(PasswordMasking, TheClientLibrarysErrorsAndTheShownLocationCarryNoPassword)
{
    for (const UrlWithPassword& c : UrlsWithPasswords()) {
        SCOPED_TRACE(c.url);
        std::string error;
        EXPECT_EQ(OpenSqlConnection(c.url, &error), nullptr);
        EXPECT_FALSE(error.empty());
        ExpectNoPiece(error, c);
        const std::string shown = ShownLocation(c.url);
        ExpectNoPiece(shown, c);
        EXPECT_NE(shown.find("***"), std::string::npos) << shown;
    }
    // What is no password stays readable.
    const struct {
        std::string location, shown;
    } kept[] = {
        {"postgresql://bench@db.line.example/benchmate?sslmode=require",
         "postgresql://bench@db.line.example/benchmate?sslmode=require"},
        {"postgresql://bench:pw@db/benchmate?application_name=a@b",
         "postgresql://bench:***@db/benchmate?application_name=a@b"},
        {"./Benchmate.db", "./Benchmate.db"},
    };
    for (const auto& k : kept) EXPECT_EQ(ShownLocation(k.location), k.shown);
    EXPECT_TRUE(IsPostgresLocation("PostgreSQL://x"));
    EXPECT_TRUE(IsPostgresLocation("POSTGRES://x"));
    EXPECT_FALSE(IsPostgresLocation("postgresql:/x"));
    EXPECT_EQ(MaskSecrets("port \"pa\" of \"pa/ss\"", "postgresql://u:pa/ss@h/db"),
              "port \"***\" of \"***\"");
}

TEST(PasswordMasking, TheStationsStatusAndReportBoxShowNoPassword)
{
    for (const UrlWithPassword& c : UrlsWithPasswords()) {
        SCOPED_TRACE(c.url);
        WorkingFolder dir;
        WriteText("Tallyrig.ini", "[Records]\nDatabase=" + c.url + "\n");
        {
            PanelFixture f(true);
            f.panel.Model().UserClick(kRowIds[0].start);
            f.panel.Model().UserClick(kRowIds[0].pass);
            TesterWritesReport(f.host, f.panel, "JD", "B17");
            const std::string status = f.panel.Model().GetText(IDC_STATUS);
            EXPECT_EQ(status.find("Results database not reached: 1 record(s) wait in the spool"),
                      0u)
                << status;
            ExpectNoPiece(status, c);
            ASSERT_FALSE(f.host.messages.empty());
            EXPECT_EQ(f.host.messages.back().caption, "Report Written");
            ExpectNoPiece(f.host.messages.back().text, c);
        }
        PanelFixture next(true);  // the next start tries again
        next.panel.SendWaitingRecords();
        const std::string status = next.panel.Model().GetText(IDC_STATUS);
        EXPECT_NE(status.find("***"), std::string::npos) << status;
        ExpectNoPiece(status, c);
    }
}

}  // namespace
