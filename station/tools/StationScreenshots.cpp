// benchmate-screenshots DIR: runs the real station start-up in its Qt windows and plays the
// tester, saving a picture of each window into DIR. It takes the preselected port in the port
// dialog (benchmate-port-dialog.png). In the full set-up it passes row 0, runs the board tests
// of rows 2 to 9 and the final row (a 15 s wait), passes it (benchmate-panel-full.png), writes
// the report with initials JD and board number B17 (benchmate-test-information.png) and
// shows where it went (benchmate-report-written.png). In the standard set-up it runs rows 2
// to 6 (benchmate-panel-standard.png) and quits, which asks first (benchmate-end-session.png).
// A board that takes more than a second over a test is also shown while the panel waits
// (benchmate-waiting.png).
// Run it in a station working directory whose Tallyrig.ini leads the stored port to a board
// (scripts/station.sh --screenshots DIR does all that).
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/qt/DialogWindow.h"
#include "station/engine/StationSettings.h"
#include "station/panel/BoardTestApp.h"
#include "station/panel/EndSessionDlg.h"
#include "station/panel/PanelTemplate.h"
#include "station/panel/SerialConfigDlg.h"
#include "station/panel/TestInfoDlg.h"
#include "station/qt/StationProgram.h"

namespace {

std::string g_dir;

void Save(QWidget* window, const char* name)
{
    const std::string path = g_dir + "/" + name;
    if (!window->grab().save(QString::fromStdString(path)))
        std::fprintf(stderr, "benchmate-screenshots: cannot save %s\n", path.c_str());
    else
        std::printf("saved %s\n", path.c_str());
    std::fflush(stdout);
}

void Click(qtui::DialogWindow* window, int id)
{
    if (auto* button = qobject_cast<QAbstractButton*>(window->WidgetFor(id)))
        button->click();  // as a click on the button itself (a mouse click must hit the box)
}

void Type(qtui::DialogWindow* window, int id, const char* text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(window->WidgetFor(id))) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
}

// Called often, also while the panel waits for a board (when Play, whose click started the
// wait, cannot run): saves the panel once it has counted a second.
void WatchWait()
{
    static bool done = false;
    auto* window = dynamic_cast<qtui::DialogWindow*>(QApplication::activeModalWidget());
    if (done || !window || !window->isVisible() ||
        window->Model().Template().id != IDD_BOARDTEST_DIALOG)
        return;
    if (window->Model().GetText(IDC_STATUS).find("(1 s; Esc stops the wait)") == std::string::npos)
        return;
    done = true;
    Save(window, "benchmate-waiting.png");
}

// Called often; acts on whichever of the station's windows is in front, once each.
void Play()
{
    static bool portDone = false, panelDone = false, infoDone = false, endDone = false,
                writtenDone = false;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        if (!writtenDone && box->isVisible() && box->windowTitle() == "Report Written") {
            writtenDone = true;
            Save(box, "benchmate-report-written.png");
            box->accept();
        }
        return;
    }
    auto* window = dynamic_cast<qtui::DialogWindow*>(QApplication::activeModalWidget());
    if (!window || !window->isVisible()) return;
    const int id = window->Model().Template().id;
    if (id == IDD_BOARDTEST_DIALOG && !panelDone && !IsFullSetup(STATION_SETTINGS_FILE)) {
        panelDone = true;
        for (int row = 2; row <= 6; ++row) Click(window, kRowIds[row].start);
        Save(window, "benchmate-panel-standard.png");
        // Quit asks first (the verdicts are in no report); played by the next ticks.
        QTimer::singleShot(0, window, [window] { window->Model().UserCommand(ID_FILE_QUIT); });
    } else if (id == IDD_END_SESSION && !endDone) {
        endDone = true;
        Save(window, "benchmate-end-session.png");
        Click(window, ui::ID_OK);
    } else if (id == IDD_SERIAL_CONFIG && !portDone) {
        portDone = true;
        Save(window, "benchmate-port-dialog.png");
        Click(window, ui::ID_OK);
    } else if (id == IDD_BOARDTEST_DIALOG && !panelDone) {
        panelDone = true;
        Click(window, kRowIds[0].start);  // the tester judges row 0
        Click(window, kRowIds[0].pass);
        // Each passed board test enables the next row; row 10 waits 15 s for its batch file
        // and leaves the verdict to the tester, whose Pass enables the report button.
        for (int row = 2; row <= 9; ++row) Click(window, kRowIds[row].start);
        Click(window, kRowIds[10].start);
        Click(window, kRowIds[10].pass);
        Save(window, "benchmate-panel-full.png");
        // The report button runs Test Information modally inside its click; clicked after
        // this tick, so that the next ticks can play that dialog.
        QTimer::singleShot(0, window, [window] { Click(window, IDC_REPORT); });
    } else if (id == IDD_TEST_INFO && !infoDone) {
        infoDone = true;
        Type(window, IDC_TESTER_INITIALS, "JD");
        Type(window, IDC_BOARD_NUMBER, "B17");
        Save(window, "benchmate-test-information.png");
        Click(window, ui::ID_OK);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    g_dir = argv[1];
    StationProgram program(argc, argv);

    QTimer player;
    QObject::connect(&player, &QTimer::timeout, &Play);
    player.start(300);
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, &WatchWait);
    watcher.start(100);
    program.Run();
    return 0;
}
