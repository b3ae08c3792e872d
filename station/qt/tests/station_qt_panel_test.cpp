// The panel in its Qt window on the offscreen platform: the shown rows, a board test run by a
// click, the artwork, and Quit from the menu.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "platform/PosixSerial.h"
#include "platform/qt/DialogWindow.h"
#include "platform/qt/QtDialogHost.h"
#include "station/panel/EndSessionDlg.h"
#include "station/qt/QtWaitHost.h"
#include "station/qt/StationArtwork.h"
#include "station/qt/tests/QtStation.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/RecordingShell.h"
#include "testsupport/TestBoardProcess.h"

using namespace testsupport;

namespace {

qtui::DialogWindow* PanelWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<qtui::DialogWindow*>(w))
            if (d->isVisible() && d->windowTitle() == "KX1BD Board Tests") return d;
    return nullptr;
}

template <typename W>
W* Control(qtui::DialogWindow* window, int id)
{
    return qobject_cast<W*>(window->WidgetFor(id));
}

// Answers the question before unreported verdicts are lost, once it shows: "End Session"
// (end) or "Keep Testing". Gives up after a few seconds.
void AnswerEndSession(bool end, bool* asked = nullptr)
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* w = dynamic_cast<qtui::DialogWindow*>(QApplication::activeModalWidget());
        const bool shown = w && w->isVisible() && w->Model().Template().id == IDD_END_SESSION;
        if (shown || ++*tries >= 200) {
            timer->stop();
            timer->deleteLater();
        }
        if (!shown) return;
        if (asked) *asked = true;
        QTest::mouseClick(w->WidgetFor(end ? ui::ID_OK : ui::ID_CANCEL), Qt::LeftButton);
    });
    timer->start(20);
}

// How many distinct colours a rectangle of the window shows; a picture that was drawn has many.
int Colours(const QImage& image, const QRect& r)
{
    std::set<QRgb> seen;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

TEST(QtPanel, RunsABoardTestFromAClickAndQuitsFromTheMenu)
{
    StationFixture station;
    station.app.OpenPort(StationFixture::kPort);
    station.BoardSays("+01,00,00,00#");

    qtui::ArtworkRegistry artwork;
    RegisterStationArtwork(artwork);
    qtui::QtDialogHost host(artwork);
    CBoardTestDlg panel(station.app);
    station.app.m_pMainWnd = &panel;
    panel.OnInitDialog();

    bool checked = false;
    QTimer::singleShot(0, [&] {
        qtui::DialogWindow* w = PanelWindow();
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(w->isSizeGripEnabled());
        EXPECT_EQ(w->size(), w->minimumSize());
        EXPECT_EQ(w->ClientArea()->size(), QSize(w->Units().X(411), w->Units().Y(250)));

        auto* sram = Control<QPushButton>(w, kRowIds[2].start);
        ASSERT_NE(sram, nullptr);
        EXPECT_EQ(sram->geometry(), w->Units().ToPixels({19, 59, 85, 13}));
        EXPECT_TRUE(sram->isVisible());
        EXPECT_FALSE(Control<QPushButton>(w, kRowIds[0].start)->isVisible());
        EXPECT_FALSE(Control<QPushButton>(w, IDC_REPORT)->isVisible());
        EXPECT_FALSE(Control<QCheckBox>(w, kRowIds[2].pass)->isEnabled());
        auto* status = Control<QLabel>(w, IDC_STATUS);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->text(), "Ready");

        QTest::mouseClick(sram, Qt::LeftButton);
        EXPECT_EQ(status->text(), "SRAM Test PASSED.");
        EXPECT_TRUE(Control<QCheckBox>(w, kRowIds[2].pass)->isChecked());
        EXPECT_EQ(station.Written(), "01,00#");

        // The banner is drawn (rows 0 and 1 are hidden in this set-up, so nothing covers it).
        const QImage shot = w->ClientArea()->grab().toImage();
        EXPECT_GT(Colours(shot, w->Units().ToPixels({88, 28, 222, 21})), 8);
        shot.save("benchmate-panel-smoke.png");

        QAction* quit = nullptr;
        for (QAction* a : w->findChildren<QAction*>())
            if (a->text().remove('&') == "Quit") quit = a;
        ASSERT_NE(quit, nullptr);
        checked = true;
        bool asked = false;
        station.host.SetScript(IDD_END_SESSION, [&](ui::DialogModel& q) {
            asked = true;
            q.UserClick(ui::ID_OK);
        });
        quit->trigger();
        EXPECT_TRUE(asked) << "SRAM passed and is in no report";
    });
    // Should the script above stop early, the run still ends.
    QTimer::singleShot(10000, [&] { panel.Model().EndDialog(ui::ID_CANCEL); });
    EXPECT_EQ(host.RunModal(panel.Model(), nullptr), ui::ID_CANCEL);
    EXPECT_TRUE(checked);
}

TEST(QtPanel, FiveShownTestsAgainstTheSimulatedBoard)
{
    TestBoardProcess board(
        TESTBOARD_PROGRAM,
        "1 delay=20\n2 status=1 error=5 delay=20\n3 data=2,1,3,3,2,4,5 delay=20\n"
        "4 error=0x10 delay=20\n5 status=2 delay=20\n");
    ASSERT_TRUE(board.Ready());
    platform::PosixSerialSystem serial("./no-such-settings.ini");
    QtStation station(serial);
    CBoardTestApp& app = station.app;
    qtui::QtDialogHost& host = station.host;
    app.OpenPort(board.Link());
    ASSERT_NE(app.Link().m_hComm, nullptr);
    CBoardTestDlg panel(app);
    app.m_pMainWnd = &panel;
    panel.OnInitDialog();

    std::vector<std::string> shown;
    QTimer::singleShot(0, [&] {
        qtui::DialogWindow* w = PanelWindow();
        if (w) {
            for (int row = 2; row <= 6; ++row) {
                QTest::mouseClick(Control<QPushButton>(w, kRowIds[row].start), Qt::LeftButton);
                shown.push_back(Control<QLabel>(w, IDC_STATUS)->text().toStdString());
            }
        }
        panel.Model().EndDialog(ui::ID_CANCEL);
    });
    EXPECT_EQ(host.RunModal(panel.Model(), nullptr), ui::ID_CANCEL);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "SRAM Test PASSED.",
                         "FLASH Test FAILED: Status Code: 01, Error Code: 05",
                         "Switches Test PASSED.. INFO: ON=1,3.OFF=2,4,5.",
                         "PWM Test INCOMPLETE: Final test status determined by operator",
                         "LEDs Test SKIPPED: No additional status available",
                     }));
}

// The board goes quiet after its heartbeat: the window keeps painting the seconds, takes no
// click meant for the locked panel, and Escape stops the wait as a missing reply would.
TEST(QtPanel, TheReplyWaitKeepsPaintingAndEscapeStopsIt)
{
    TestBoardProcess board(TESTBOARD_PROGRAM, "1 delay=600000\n");
    ASSERT_TRUE(board.Ready());
    platform::PosixSerialSystem serial("./no-such-settings.ini");
    QtStation station(serial);
    CBoardTestApp& app = station.app;
    qtui::QtDialogHost& host = station.host;
    app.OpenPort(board.Link());
    ASSERT_NE(app.Link().m_hComm, nullptr);
    CBoardTestDlg panel(app);
    app.m_pMainWnd = &panel;
    panel.m_bFullSetup = true;
    panel.OnInitDialog();

    std::vector<std::string> duringWait;
    std::string after;
    bool rowZeroPassAfterClick = true;
    QTimer::singleShot(0, [&] {
        qtui::DialogWindow* w = PanelWindow();
        ASSERT_NE(w, nullptr);
        auto* status = Control<QLabel>(w, IDC_STATUS);
        QTest::mouseClick(Control<QPushButton>(w, kRowIds[0].start), Qt::LeftButton);  // Pass open
        // Watches the status line from inside the wait, as the tester would.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const std::string text = status->text().toStdString();
            if (duringWait.empty() || duringWait.back() != text) duringWait.push_back(text);
            if (text == "SRAM Test EXECUTING... (1 s; Esc stops the wait)") {
                QTest::mouseClick(Control<QCheckBox>(w, kRowIds[0].pass), Qt::LeftButton);
                rowZeroPassAfterClick = Control<QCheckBox>(w, kRowIds[0].pass)->isChecked();
                QTest::keyClick(w, Qt::Key_Escape);
            }
        });
        watch.start(50);
        QTest::mouseClick(Control<QPushButton>(w, kRowIds[2].start), Qt::LeftButton);
        watch.stop();
        after = status->text().toStdString();
        panel.Model().EndDialog(ui::ID_CANCEL);
    });
    QTimer::singleShot(30000, [&] {
        app.Link().RequestStop();
        panel.Model().EndDialog(ui::ID_CANCEL);
    });
    host.RunModal(panel.Model(), nullptr);

    EXPECT_NE(std::find(duringWait.begin(), duringWait.end(),
                        "SRAM Test EXECUTING... (0 s; Esc stops the wait)"),
              duringWait.end());
    EXPECT_NE(std::find(duringWait.begin(), duringWait.end(),
                        "SRAM Test EXECUTING... (1 s; Esc stops the wait)"),
              duringWait.end());
    EXPECT_FALSE(rowZeroPassAfterClick) << "a click during the wait was taken";
    EXPECT_EQ(after, "SRAM Test FAILED: No Response Received");
    EXPECT_EQ(panel.Verdict(2), VERDICT_FAIL);
    EXPECT_EQ(panel.Verdict(0), VERDICT_USER);
}

// Escape and the close box on a panel whose verdicts are in no report ask first.
TEST(QtPanel, EscapeOnUnreportedVerdictsAsks)
{
    platform::FakeSerial serial;
    serial.AddDevice("COM1");
    serial.QueueRead("COM1", {'+', '0', '1', ',', '0', '0', ',', '0', '0', ',', '0', '0', '#'});
    RecordingShell shell;
    RecordingSleeper sleeper;
    qtui::ArtworkRegistry artwork;
    RegisterStationArtwork(artwork);
    qtui::QtDialogHost host(artwork);
    CBoardTestApp app(serial, host, shell, sleeper, [](int) { FAIL() << "station ended"; });
    app.OpenPort("COM1");
    CBoardTestDlg panel(app);
    app.m_pMainWnd = &panel;
    panel.OnInitDialog();

    bool keptAfterEscape = false, askedOnEscape = false, askedOnClose = false;
    QTimer::singleShot(0, [&] {
        qtui::DialogWindow* w = PanelWindow();
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(Control<QPushButton>(w, kRowIds[2].start), Qt::LeftButton);
        AnswerEndSession(false, &askedOnEscape);
        QTest::keyClick(w, Qt::Key_Escape);
        keptAfterEscape = !panel.Model().Ended() && w->isVisible();
        AnswerEndSession(true, &askedOnClose);
        w->close();  // the close box
    });
    QTimer::singleShot(10000, [&] { panel.Model().EndDialog(-99); });
    EXPECT_EQ(host.RunModal(panel.Model(), nullptr), ui::ID_CANCEL);
    EXPECT_TRUE(askedOnEscape);
    EXPECT_TRUE(keptAfterEscape);
    EXPECT_TRUE(askedOnClose);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
