// The report button on the panel: Test Information first, then the report file in the current
// directory from the panel's boxes at the injected clock's time, then the panel ends. A report
// that cannot be written is reported and the panel stays.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>

#include "station/engine/Report.h"
#include "station/engine/ReportCheck.h"
#include "station/panel/PanelTemplate.h"
#include "station/panel/TestInfoDlg.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"

using namespace testsupport;

namespace {

class FixedClock : public platform::Clock {
public:
    platform::LocalTime Now() override
    {
        ++readings;
        return now;
    }
    platform::LocalTime now{2009, 7, 5, 8, 4, 9};
    int readings = 0;
};

const char kName[] = "B17_2009_07_05_08_04_09.rpt";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return lines;
}

struct ReportTest : StationFixture, ::testing::Test {
    ReportTest() : panel(app, clock)
    {
        app.OpenPort(kPort);
        panel.m_bFullSetup = true;
        panel.OnInitDialog();
        app.m_pMainWnd = &panel;
    }

    ui::DialogModel& model() { return panel.Model(); }

    // The tester presses the report button and fills in Test Information with each pair of
    // initials and board number in turn, pressing OK after each (a refused entry keeps the
    // dialog open for the next); cancel: Cancel after the last.
    void Report(std::vector<std::pair<std::string, std::string>> entries, bool cancel = false)
    {
        host.SetScript(IDD_TEST_INFO, [=](ui::DialogModel& d) {
            for (const auto& [initials, board] : entries) {
                d.UserType(IDC_TESTER_INITIALS, initials);
                d.UserType(IDC_BOARD_NUMBER, board);
                if (cancel) break;
                d.UserClick(ui::ID_OK);
                if (d.Ended()) return;
            }
            if (cancel) d.UserClick(ui::ID_CANCEL);
        });
        model().ResetEnd();
        model().UserClick(IDC_REPORT);
    }
    void Report(const std::string& initials, const std::string& board)
    {
        Report({{initials, board}});
    }

    WorkingFolder dir;
    FixedClock clock;
    CBoardTestDlg panel;
};

TEST_F(ReportTest, DetailsGiveTheDatedNameAndFifteenLines)
{
    Report("JD", "B17");

    EXPECT_EQ(host.modalRuns, std::vector<int>{IDD_TEST_INFO});
    EXPECT_EQ(clock.readings, 1);
    ASSERT_EQ(StationEntries(dir), (std::vector<std::string>{kName, std::string(kName) + ".sig"}));
    const std::string text = ReadText(kName);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[0], "Board ID: B17");
    EXPECT_EQ(lines[1], "Tester: JD");
    EXPECT_EQ(lines[2], "Date and Time: 2009_07_05_08_04_09");
    for (int row = 0; row < TEST_ROW_COUNT; ++row)
        EXPECT_EQ(lines[3 + row], "Test " + std::to_string(row) + " SKIPPED");
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(CheckReportFile(kName, DEFAULT_REPORT_MULTIPLIER).genuine);
    EXPECT_TRUE(model().Ended());
    EXPECT_EQ(model().Result(), ui::ID_OK);
    EXPECT_EQ(FileMode(kName) & 0002, 0u);
}

TEST_F(ReportTest, TheReportsNameIsShownBeforeThePanelEnds)
{
    Report("JD", "B17");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, "Report Written");
    // The path, then what became of the session's record (the status line says it too).
    const std::string status = model().GetText(IDC_STATUS);
    EXPECT_FALSE(status.empty());
    EXPECT_EQ(host.messages[0].text,
              "The report was written to\n" + dir.Path() + "/" + kName + "\n" + status);
    EXPECT_TRUE(panel.Session().Reported());
}

TEST_F(ReportTest, BothDetailsAreRequired)
{
    Report({{"", ""}, {"JD", ""}, {"", "B17"}, {"  ", "B17"}, {"JD", " "}, {"JD", "B17"}});

    std::vector<std::string> refusals;
    for (const auto& m : host.messages)
        if (m.caption == "Test Information") refusals.push_back(m.text);
    EXPECT_EQ(refusals, (std::vector<std::string>{
                            "Enter the tester's initials and the board number.",
                            "Enter the board number.", "Enter the tester's initials.",
                            "Enter the tester's initials.", "Enter the board number."}));
    // only the complete entry
    EXPECT_EQ(StationEntries(dir), (std::vector<std::string>{kName, std::string(kName) + ".sig"}));
}

TEST_F(ReportTest, ALinkAtTheReportsNameIsReplacedAndItsTargetKept)
{
    WriteText("elsewhere.txt", "not a report\n");
    std::filesystem::create_symlink("elsewhere.txt", kName);
    Report("JD", "B17");
    EXPECT_EQ(ReadText("elsewhere.txt"), "not a report\n");
    EXPECT_FALSE(std::filesystem::is_symlink(kName));
    EXPECT_EQ(Lines(ReadText(kName)).size(), 15u);
    EXPECT_EQ(StationEntries(dir),
              (std::vector<std::string>{kName, std::string(kName) + ".sig", "elsewhere.txt"}));
}

TEST_F(ReportTest, OutcomeOfEachRowByPrecedence)
{
    struct Boxes {
        bool pass, user, fail;
    };
    const Boxes rows[TEST_ROW_COUNT] = {
        {true, true, false},    // 0: the tester passed it
        {false, true, true},    // 1: the tester failed it
        {false, true, false},   // 2: waits for the tester
        {false, false, false},  // 3
        {true, false, true},    // 4: Pass comes first
        {false, false, true},   // 5
        {true, false, false},   // 6
        {false, false, false},  // 7
        {false, false, false},  // 8
        {false, false, false},  // 9
        {true, false, false},   // 10
    };
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        app.Session().SetMarks(row, {rows[row].pass, rows[row].user, rows[row].fail});
    }
    // Row 7 is run and the board skips it: it reads as a row never started.
    BoardSays("+06,02,00,00#");
    model().UserClick(kRowIds[7].start);
    ASSERT_EQ(panel.m_strStatus, "I/O A Test SKIPPED: No additional status available");

    Report("JD", "B17");

    const std::vector<std::string> lines = Lines(ReadText("B17_2009_07_05_08_04_09.rpt"));
    ASSERT_EQ(lines.size(), 15u);
    const std::vector<std::string> outcomes(lines.begin() + 3, lines.begin() + 14);
    EXPECT_EQ(outcomes, (std::vector<std::string>{
                            "Test 0 PASSED", "Test 1 FAILED", "Test 2 INCOMPLETE", "Test 3 SKIPPED",
                            "Test 4 PASSED", "Test 5 FAILED", "Test 6 PASSED", "Test 7 SKIPPED",
                            "Test 8 SKIPPED", "Test 9 SKIPPED", "Test 10 PASSED"}));
    EXPECT_EQ(lines[0], "Board ID: B17");
    EXPECT_EQ(lines[1], "Tester: JD");
}

TEST_F(ReportTest, TheReportReadsTheSessionNotTheBoxes)
{
    app.Session().SetMarks(2, {true, false, false});
    EXPECT_TRUE(model().IsChecked(kRowIds[2].pass));  // the box shows the session's mark
    model().SetCheck(kRowIds[3].fail, true);          // a box drawn checked, no verdict given
    Report("JD", "B17");
    const std::vector<std::string> lines = Lines(testsupport::ReadText(kName));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[5], "Test 2 PASSED");
    EXPECT_EQ(lines[6], "Test 3 SKIPPED");
}

TEST_F(ReportTest, OnlyTheFileNameEntersTheAuthenticationValue)
{
    auto authLineOf = [&](const std::string& file) {
        const std::string line = Lines(ReadText(file)).back();
        std::filesystem::remove(file);
        return line;
    };
    Report("AB", "B17");
    const std::string first = authLineOf("B17_2009_07_05_08_04_09.rpt");

    app.Session().SetMarks(2, {true, false, false});
    app.Session().SetMarks(5, {false, false, true});
    Report("XYZ", "B17");
    EXPECT_EQ(authLineOf("B17_2009_07_05_08_04_09.rpt"), first);

    Report("AB", "B18");
    EXPECT_NE(authLineOf("B18_2009_07_05_08_04_09.rpt"), first);

    clock.now.second = 10;
    Report("AB", "B17");
    EXPECT_NE(authLineOf("B17_2009_07_05_08_04_10.rpt"), first);
}

TEST_F(ReportTest, ASmallValueIsWrittenWithFourDigits)
{
    // A board number whose report carries a value below 0x1000 under the station's multiplier.
    std::string board;
    for (int n = 0; board.empty(); ++n) {
        const std::string candidate = "N" + std::to_string(n);
        if (ReportAuthentication(ReportFileName(candidate, "2009_07_05_08_04_09"),
                                 DEFAULT_REPORT_MULTIPLIER) < 0x1000)
            board = candidate;
    }
    Report("JD", board);
    const std::string line = Lines(ReadText(board + "_2009_07_05_08_04_09.rpt")).back();
    ASSERT_EQ(line.size(), std::string("Authentication: 0123").size()) << line;
    EXPECT_EQ(line.substr(0, 17), "Authentication: 0");
}

TEST_F(ReportTest, TheMultiplierComesFromTheSettingsFile)
{
    WriteText("Tallyrig.ini", "[Report]\nMultiplier=977\n");
    Report("JD", "B17");
    const std::string name = "B17_2009_07_05_08_04_09.rpt";
    EXPECT_TRUE(CheckReportFile(name, 977).genuine);
    EXPECT_FALSE(CheckReportFile(name, DEFAULT_REPORT_MULTIPLIER).genuine);
}

TEST_F(ReportTest, AnExistingReportOfTheSameNameIsReplaced)
{
    WriteText(kName, std::string(4000, 'x') + "\n");
    Report("JD", "B17");
    const std::string text = ReadText(kName);
    EXPECT_EQ(text.find('x'), std::string::npos);
    EXPECT_EQ(Lines(text).size(), 15u);
}

TEST_F(ReportTest, CancelReturnsToThePanelWithNothingWritten)
{
    app.Session().SetMarks(3, {true, false, false});
    Report({{"JD", "B17"}}, /*cancel=*/true);

    EXPECT_EQ(StationEntries(dir), std::vector<std::string>{});
    EXPECT_FALSE(model().Ended());
    EXPECT_EQ(app.Session().Tester(), "");
    EXPECT_EQ(app.Session().BoardNumber(), "");
    EXPECT_TRUE(model().IsChecked(kRowIds[3].pass));
    EXPECT_EQ(clock.readings, 0);
}

TEST_F(ReportTest, TheLongestDetailsTheStationTakesGiveAReportTheCheckerReads)
{
    const std::string longest(MAX_TESTER_INITIALS_LENGTH, 'J');
    const std::string board(MAX_BOARD_NUMBER_LENGTH, 'B');
    Report({{longest + "J", board}, {longest, board}});
    ASSERT_EQ(host.messages.size(), 2u);  // the refusal, then the report's name
    EXPECT_EQ(host.messages[0].text, "The tester's initials are too long (at most " +
                                         std::to_string(MAX_TESTER_INITIALS_LENGTH) +
                                         " characters).");
    const std::string name = board + "_2009_07_05_08_04_09.rpt";
    EXPECT_LE(std::filesystem::file_size(name), MAX_REPORT_FILE_BYTES);
    EXPECT_TRUE(CheckReportFile(name, DEFAULT_REPORT_MULTIPLIER).genuine);
}

TEST_F(ReportTest, ABoardNumberWithAPathIsRefusedInTheDialog)
{
    Report({{"JD", "../B17"}, {"JD", "B17"}});

    ASSERT_EQ(host.messages.size(), 2u);  // the refusal, then the report's name
    EXPECT_NE(host.messages[0].text.find("path separator"), std::string::npos)
        << host.messages[0].text;
    EXPECT_EQ(StationEntries(dir), (std::vector<std::string>{"B17_2009_07_05_08_04_09.rpt",
                                                             "B17_2009_07_05_08_04_09.rpt.sig"}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.Path()).parent_path() /
                                         "B17_2009_07_05_08_04_09.rpt"));
    EXPECT_TRUE(model().Ended());
}

// What stands in the way of the report file, how the tester is told, and that the panel stays.
struct Obstacle {
    const char* label;
    void (*prepare)(const WorkingFolder& dir);
    const char* reason;  // part of the message
};

void PrintTo(const Obstacle& o, std::ostream* os) { *os << o.label; }

rlimit savedFileSizeLimit{RLIM_INFINITY, RLIM_INFINITY};

class ReportObstacles : public ReportTest, public ::testing::WithParamInterface<Obstacle> {
protected:
    void TearDown() override
    {
        setrlimit(RLIMIT_FSIZE, &savedFileSizeLimit);
        signal(SIGXFSZ, SIG_DFL);
    }
};

TEST_P(ReportObstacles, TheTesterIsToldAndThePanelStays)
{
    app.Session().SetMarks(2, {true, false, false});
    GetParam().prepare(dir);

    Report("JD", "B17");

    ASSERT_EQ(host.messages.size(), 1u);
    const std::string& text = host.messages[0].text;
    EXPECT_NE(text.find(kName), std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
    EXPECT_FALSE(model().Ended());
    EXPECT_TRUE(model().IsChecked(kRowIds[2].pass));
    EXPECT_TRUE(model().IsVisible(IDC_REPORT));
    // Nothing is left that could pass for a report, and no temporary file either.
    struct stat st;
    EXPECT_FALSE(::lstat(kName, &st) == 0 && S_ISREG(st.st_mode));
    if (std::filesystem::exists(dir.Path())) {
        for (const std::string& name : StationEntries(dir)) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Unwritable, ReportObstacles,
    ::testing::Values(
        // Works for root too, which ignores permission bits.
        Obstacle{"DirectoryRemoved",
                 [](const WorkingFolder& d) { std::filesystem::remove(d.Path()); },
                 "No such file or directory"},
        Obstacle{"ADirectoryOfThatName",
                 [](const WorkingFolder&) { std::filesystem::create_directory(kName); },
                 "Is a directory"},
        // The file opens, but the write fails as on a full disk. The limit is lifted by
        // the fixture's teardown.
        Obstacle{"WriteFails",
                 [](const WorkingFolder&) {
                     signal(SIGXFSZ, SIG_IGN);
                     rlimit small{16, RLIM_INFINITY};
                     getrlimit(RLIMIT_FSIZE, &savedFileSizeLimit);
                     small.rlim_max = savedFileSizeLimit.rlim_max;
                     setrlimit(RLIMIT_FSIZE, &small);
                 },
                 "File too large"}),
    [](const ::testing::TestParamInfo<Obstacle>& info) { return std::string(info.param.label); });

}  // namespace
