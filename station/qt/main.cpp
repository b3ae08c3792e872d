// Benchmate: the board test station as a desktop program.
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

#include "platform/PosixSerial.h"
#include "platform/qt/Display.h"
#include "platform/qt/QtDialogHost.h"
#include "station/engine/StationSettings.h"
#include "station/panel/BoardTestApp.h"
#include "station/panel/PanelTemplate.h"
#include "station/qt/QtWaitHost.h"
#include "station/qt/StationArtwork.h"

int main(int argc, char** argv)
{
    if (!qtui::DisplayAvailable()) {
        std::fputs(qtui::NoDisplayMessage("Benchmate").c_str(), stderr);
        return 1;
    }
    QApplication qt(argc, argv);
    qt.setApplicationName("Benchmate");

    qtui::ArtworkRegistry artwork;
    RegisterStationArtwork(artwork);
    qt.setWindowIcon(QIcon(artwork.Render(ART_ICON, QSize(64, 64))));
    qtui::QtDialogHost host(artwork);

    platform::PosixSerialSystem serial(STATION_SETTINGS_FILE);
    // A port that cannot be opened ends the station with -1 (255 to the shell).
    CBoardTestApp station(serial, host, platform::SystemShell(), platform::SystemSleeper(),
                          [](int status) { std::exit(status); });
    QtWaitHost waits;  // the panel keeps painting while the link waits on a worker
    station.SetWaitHost(waits);
    station.InitInstance();
    return 0;
}
