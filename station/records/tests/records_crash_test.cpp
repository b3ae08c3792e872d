// A station killed (SIGKILL) at each durable step of writing a report loses nothing: the next
// start finds the report, its signature file and its record, and no temporary or pending file
// is left. The station is a process of its own (a fork of the test running the real panel and
// engine), stopped at the step and killed there by the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/NewFile.h"
#include "station/panel/PanelTemplate.h"
#include "station/records/PendingRecord.h"
#include "station/records/RecordSpool.h"
#include "station/records/RecordsSettings.h"
#include "station/records/ReportSignature.h"
#include "station/records/tests/RecordsTesting.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Files.h"

using namespace testsupport;

namespace {

struct Step {
    const char* name;
    ReportStep step;
};

const Step kSteps[] = {
    {"RecordKept", ReportStep::RecordKept},   {"SignatureWritten", ReportStep::SignatureWritten},
    {"ReportNamed", ReportStep::ReportNamed}, {"RecordReleased", ReportStep::RecordReleased},
    {"RecordsSent", ReportStep::RecordsSent},
};

std::vector<std::string> Named(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    return names;
}

bool HasTemporaries(const std::string& folder)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
    return false;
}

using CrashTest = DatabaseTest;

TEST_P(CrashTest, AStationKilledAtEachStepLosesNothingAtTheNextStart)
{
    WriteText("Tallyrig.ini", "[Records]\nDatabase=" + location + "\n");
    for (const Step& at : kSteps) {
        SCOPED_TRACE(at.name);
        int stopped[2];
        ASSERT_EQ(::pipe(stopped), 0);
        ChildProcess station = ChildProcess::Fork([&] {
            ::close(stopped[0]);
            PanelFixture f(true);
            f.app.Session().SetReportSteps([&](ReportStep step) {
                if (step != at.step) return;
                const char byte = 1;
                (void)!::write(stopped[1], &byte, 1);
                for (;;) ::pause();  // killed here
            });
            f.panel.Model().UserClick(kRowIds[0].start);
            f.panel.Model().UserClick(kRowIds[0].fail);
            TesterWritesReport(f.host, f.panel, "JD", std::string("B-") + at.name);
            return 3;  // the step never came
        });
        ASSERT_TRUE(station.Started());
        ::close(stopped[1]);
        char byte = 0;
        ASSERT_EQ(::read(stopped[0], &byte, 1), 1) << "the station ended before the step";
        ::close(stopped[0]);
        station.Signal(SIGKILL);
        ASSERT_EQ(station.Wait().signal, SIGKILL);

        PanelFixture next(true);  // the next start finishes and sends what the dead one left
        next.panel.SendWaitingRecords();

        std::string report;
        for (const std::string& n : Named(".", ".rpt"))
            if (n.rfind(std::string("B-") + at.name + "_", 0) == 0) report = n;
        ASSERT_FALSE(report.empty()) << "no report";
        const std::string text = ReadText(report);
        std::string key, why;
        ASSERT_TRUE(ReadStationKey(DEFAULT_RECORDS_KEY_FILE, &key, &why)) << why;
        EXPECT_EQ(SignatureFromFileText(ReadText(report + ".sig")), SignReport(text, key));

        std::string error;
        auto store = RecordStore::Open(location, &error);
        ASSERT_TRUE(store) << error;
        std::vector<SessionRecord> records;
        RecordFilter byBoard;
        byBoard.board = std::string("B-") + at.name;
        ASSERT_TRUE(store->Find(byBoard, &records, &error)) << error;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].reportText, text);
        EXPECT_EQ(records[0].reportName, report);
        EXPECT_EQ(records[0].signature, SignReport(text, key));
        EXPECT_EQ(records[0].rows[0].verdict, "FAILED");

        EXPECT_TRUE(Named(DEFAULT_RECORDS_SPOOL, ".pending").empty());
        EXPECT_TRUE(RecordSpool(DEFAULT_RECORDS_SPOOL).Waiting().empty());
        EXPECT_FALSE(HasTemporaries("."));
        EXPECT_FALSE(HasTemporaries(DEFAULT_RECORDS_SPOOL));
    }
}

RECORDS_ON_BOTH_DATABASES(CrashTest);

// Temporary files: those of writers that died go at the start, those of writers at work stay.
TEST(CrashTemporaries, OnlyThoseNoWriterHoldsAreRemoved)
{
    WorkingFolder dir;
    WriteText("B1_2026_01_01_00_00_00.rpt.tmp0123456789ab", "half a report");
    WriteText("B2_2026_01_01_00_00_00.rpt.tmpba9876543210", "a report being written");
    WriteText("notes.tmp", "not one of the station's");
    const int held = ::open("B2_2026_01_01_00_00_00.rpt.tmpba9876543210", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // A pending record whose station is at work stays pending as well.
    SessionRecord record = SampleRecord("B3", "JD");
    PendingRecord pending;
    std::string why;
    ASSERT_TRUE(pending.Put(DEFAULT_RECORDS_SPOOL, record, dir.File("B3.rpt"), "text", &why))
        << why;

    const FinishedSessions finished = FinishInterruptedSessions(DEFAULT_RECORDS_SPOOL, ".");
    EXPECT_EQ(finished.temporariesRemoved, 1u);
    EXPECT_EQ(finished.finished, 0u);
    EXPECT_FALSE(std::filesystem::exists("B1_2026_01_01_00_00_00.rpt.tmp0123456789ab"));
    EXPECT_TRUE(std::filesystem::exists("B2_2026_01_01_00_00_00.rpt.tmpba9876543210"));
    EXPECT_TRUE(std::filesystem::exists("notes.tmp"));
    EXPECT_EQ(Named(DEFAULT_RECORDS_SPOOL, ".pending").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists("B3.rpt"));
    ::close(held);
}

}  // namespace
