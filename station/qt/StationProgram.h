// Benchmate's desktop program wired as it runs: the Qt application with the station's artwork
// and icon, the dialog host, the serial ports named by ./Tallyrig.ini, and the station on the
// system's shell and sleeper, its waits on a worker so the panel keeps painting. main() runs
// it; so does benchmate-screenshots, which plays the tester on top.
#pragma once

#include <QApplication>

#include "platform/PosixSerial.h"
#include "platform/qt/Artwork.h"
#include "platform/qt/QtDialogHost.h"
#include "station/panel/BoardTestApp.h"
#include "station/qt/QtWaitHost.h"

class StationProgram {
public:
    StationProgram(int& argc, char** argv);
    // The station's start-up and its windows, until the session ends. A port that cannot be
    // opened ends the program with -1 (255 to the shell).
    void Run();

private:
    QApplication qt_;
    qtui::ArtworkRegistry artwork_;
    qtui::QtDialogHost host_;
    platform::PosixSerialSystem serial_;
    CBoardTestApp station_;
    QtWaitHost waits_;
};
