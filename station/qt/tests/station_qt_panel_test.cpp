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

#include <set>

#include <gtest/gtest.h>

#include "DialogWindow.h"
#include "PosixSerial.h"
#include "QtDialogHost.h"
#include "StationArtwork.h"
#include "StationFixture.h"
#include "TestBoardProcess.h"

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
        EXPECT_EQ(w->ClientArea()->size(),
                  QSize(w->Units().X(411), w->Units().Y(250)));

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
        quit->trigger();
    });
    // Should the script above stop early, the run still ends.
    QTimer::singleShot(10000, [&] { station.app.OnQuit(); });
    EXPECT_EQ(host.RunModal(panel.Model(), nullptr), ui::ID_CANCEL);
    EXPECT_TRUE(checked);
}

TEST(QtPanel, FiveShownTestsAgainstTheSimulatedBoard)
{
    TestBoardProcess board(TESTBOARD_EXE,
                           "1 delay=20\n2 status=1 error=5 delay=20\n3 data=2,1,3,3,2,4,5 delay=20\n"
                           "4 error=0x10 delay=20\n5 status=2 delay=20\n");
    ASSERT_TRUE(board.Ready());
    platform::PosixSerialSystem serial("./no-such-settings.ini");
    RecordingShell shell;
    RecordingSleeper sleeper;
    qtui::ArtworkRegistry artwork;
    RegisterStationArtwork(artwork);
    qtui::QtDialogHost host(artwork);
    CBoardTestApp app(serial, host, shell, sleeper, [](int) { FAIL() << "station ended"; });
    app.OpenPort(board.Link());
    ASSERT_NE(app.m_hComm, nullptr);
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
        app.OnQuit();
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

}  // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
