// One engine behind both front ends: a session played in the real Qt window (clicks on its
// widgets, Test Information typed, the report written) and the same rows and verdicts given to
// benchmate-cli give reports that differ only in their date and time, and records alike.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/PosixSerial.h"
#include "platform/qt/DialogWindow.h"
#include "station/engine/Report.h"
#include "station/engine/ReportCheck.h"
#include "station/engine/StationSettings.h"
#include "station/panel/BoardTestDlg.h"
#include "station/panel/TestInfoDlg.h"
#include "station/qt/tests/QtStation.h"
#include "station/records/RecordStore.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/Files.h"
#include "testsupport/TempFolder.h"
#include "testsupport/TestBoardProcess.h"

namespace {

// FLASH fails its first run and passes the second; PWM leaves the verdict to the tester; LEDs
// is skipped by the board; Switches reports its switches.
const char kBoardScript[] = "2 status=1 error=5 delay=20\n2 delay=20\n4 error=0x10 delay=20\n"
                            "3 data=2,1,3,3,2,4,5 delay=20\n5 status=2 delay=20\n* delay=20\n";

std::string SettingsFor(const testsupport::TestBoardProcess& board)
{
    return "[Serial]\nSerPort=COM1\n[Ports]\nCOM1=" + board.Link() + "\n[Station]\nSetup=full\n";
}

qtui::DialogWindow* FrontDialog(int templateId)
{
    auto* w = dynamic_cast<qtui::DialogWindow*>(QApplication::activeModalWidget());
    return w && w->isVisible() && w->Model().Template().id == templateId ? w : nullptr;
}

// A push button by the mouse; a check box as a click on its box (QAbstractButton::click).
void Click(qtui::DialogWindow* w, int id)
{
    if (auto* box = qobject_cast<QCheckBox*>(w->WidgetFor(id)))
        box->click();
    else
        QTest::mouseClick(w->WidgetFor(id), Qt::LeftButton);
}

// The tester at the window: rows 0, 2, 3, 4, 5, 6 and 3 again, Pass on row 0, Fail on PWM,
// then the report with JD and B17.
void PlayInTheWindow(const std::string& link)
{
    platform::PosixSerialSystem serial(STATION_SETTINGS_FILE);
    QtStation station(serial);
    CBoardTestApp& app = station.app;
    app.OpenPort(link);
    CBoardTestDlg panel(app);
    app.m_pMainWnd = &panel;
    panel.m_bFullSetup = true;

    // Test Information and the message that follows, played as they come up.
    QTimer dialogs;
    QObject::connect(&dialogs, &QTimer::timeout, [] {
        if (qtui::DialogWindow* info = FrontDialog(IDD_TEST_INFO)) {
            for (const auto& [id, text] :
                 {std::pair{IDC_TESTER_INITIALS, "JD"}, std::pair{IDC_BOARD_NUMBER, "B17"}}) {
                auto* edit = qobject_cast<QLineEdit*>(info->WidgetFor(id));
                edit->setFocus();
                QTest::keyClicks(edit, text);
            }
            Click(info, ui::ID_OK);
        } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (box->isVisible() && box->windowTitle() == "Report Written") box->accept();
        }
    });
    dialogs.start(50);
    QTimer::singleShot(0, [&] {
        auto* w = dynamic_cast<qtui::DialogWindow*>(panel.Model().View());
        ASSERT_NE(w, nullptr);
        for (const auto& [row, verdict] : std::vector<std::pair<int, int>>{{0, kRowIds[0].pass},
                                                                           {2, 0},
                                                                           {3, 0},
                                                                           {4, 0},
                                                                           {5, kRowIds[5].fail},
                                                                           {6, 0},
                                                                           {3, 0}}) {
            Click(w, kRowIds[row].start);
            if (verdict) Click(w, verdict);
        }
        Click(w, IDC_REPORT);
    });
    QTimer::singleShot(60000, [&] { panel.Model().EndDialog(ui::ID_CANCEL); });
    panel.OnInitDialog();
    EXPECT_EQ(station.host.RunModal(panel.Model(), nullptr), ui::ID_OK) << panel.m_strStatus;
    dialogs.stop();
    app.ClosePort();
}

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

struct Session {
    std::string reportName;
    std::string report;
    SessionRecord record;
};

// What a session left in its directory: its one report and its one record.
Session LeftIn(const testsupport::WorkingFolder& dir)
{
    Session s;
    for (const std::string& name : dir.Entries())
        if (name.size() > 4 && name.substr(name.size() - 4) == ".rpt") s.reportName = name;
    s.report = testsupport::ReadText(s.reportName);
    std::string error;
    std::vector<SessionRecord> records;
    std::unique_ptr<RecordStore> store = RecordStore::Open("./Benchmate.db", &error);
    EXPECT_TRUE(store && store->Find(RecordFilter{}, &records, &error)) << error;
    EXPECT_EQ(records.size(), 1u);
    if (!records.empty()) s.record = records[0];
    return s;
}

TEST(OneEngine, TheWindowAndTheCommandLineWriteTheSameReportAndRecord)
{
    Session window, cli;
    {
        testsupport::TestBoardProcess board(TESTBOARD_PROGRAM, kBoardScript);
        ASSERT_TRUE(board.Ready());
        testsupport::WorkingFolder dir;
        testsupport::WriteText("Tallyrig.ini", SettingsFor(board));
        PlayInTheWindow(board.Link());
        window = LeftIn(dir);
    }
    {
        testsupport::TestBoardProcess board(TESTBOARD_PROGRAM, kBoardScript);
        ASSERT_TRUE(board.Ready());
        testsupport::WorkingFolder dir;
        testsupport::WriteText("Tallyrig.ini", SettingsFor(board));
        testsupport::ChildProcess run({BENCHMATE_CLI_PROGRAM, "--board", "B17", "--tester", "JD",
                                       "--tests", "0,2,3,4,5,6,3", "--verdict", "0=pass",
                                       "--verdict", "5=fail"},
                                      testsupport::CommandLineSetup(dir.Path(), false));
        EXPECT_EQ(run.Finish(), 1) << run.Output() << run.Errors();  // PWM failed
        cli = LeftIn(dir);
    }

    // The reports: all fifteen lines alike but the date and time and the value made from it.
    const std::vector<std::string> w = Lines(window.report), c = Lines(cli.report);
    ASSERT_EQ(w.size(), 15u) << window.report;
    ASSERT_EQ(c.size(), 15u) << cli.report;
    for (size_t i = 0; i < w.size(); ++i) {
        if (i == 2 || i == 14) continue;  // Date and Time, Authentication
        EXPECT_EQ(w[i], c[i]) << "line " << i + 1;
    }
    EXPECT_EQ(std::vector<std::string>(w.begin() + 3, w.begin() + 14),
              (std::vector<std::string>{"Test 0 PASSED", "Test 1 SKIPPED", "Test 2 PASSED",
                                        "Test 3 PASSED", "Test 4 PASSED", "Test 5 FAILED",
                                        "Test 6 SKIPPED", "Test 7 SKIPPED", "Test 8 SKIPPED",
                                        "Test 9 SKIPPED", "Test 10 SKIPPED"}));
    EXPECT_TRUE(
        CheckReportText(window.reportName, window.report, DEFAULT_REPORT_MULTIPLIER).genuine);
    EXPECT_TRUE(CheckReportText(cli.reportName, cli.report, DEFAULT_REPORT_MULTIPLIER).genuine);

    // The records: the same people, board, station and rows; ids and times are their own.
    const SessionRecord& a = window.record;
    const SessionRecord& b = cli.record;
    EXPECT_EQ(a.tester, b.tester);
    EXPECT_EQ(a.board, b.board);
    EXPECT_EQ(a.station, b.station);
    EXPECT_NE(a.id, b.id);
    ASSERT_EQ(a.rows.size(), 11u);
    ASSERT_EQ(b.rows.size(), 11u);
    for (size_t i = 0; i < a.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.rows[i].test, b.rows[i].test);
        EXPECT_EQ(a.rows[i].verdict, b.rows[i].verdict);
        EXPECT_EQ(a.rows[i].shownText, b.rows[i].shownText);
        EXPECT_EQ(a.rows[i].statusCode, b.rows[i].statusCode);
        EXPECT_EQ(a.rows[i].errorCode, b.rows[i].errorCode);
        EXPECT_EQ(a.rows[i].dataWords, b.rows[i].dataWords);
    }
    EXPECT_EQ(a.rows[4].shownText, "Switches Test PASSED.. INFO: ON=1,3.OFF=2,4,5.");
    EXPECT_EQ(a.rows[5].shownText, "PWM Test FAILED: Result determined by operator");
    EXPECT_EQ(a.rows[3].shownText, "FLASH Test PASSED.");
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
