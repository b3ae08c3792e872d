// Romlift: loads raw images into the evaluation board's flash or SRAM through the loader
// agent on a serial line. Settings (the port, COMn device names) live in ./Romlift.ini.
#include <cstdio>

#include <QApplication>

#include "hostloader/engine/SerialComm.h"
#include "hostloader/qt/EngineThread.h"
#include "hostloader/qt/RomliftArtwork.h"
#include "hostloader/window/RomliftApp.h"
#include "platform/PosixSerial.h"
#include "platform/Shell.h"
#include "platform/qt/Display.h"
#include "platform/qt/QtDialogHost.h"

int main(int argc, char** argv)
{
    if (!qtui::DisplayAvailable()) {
        std::fputs(qtui::NoDisplayMessage("Romlift").c_str(), stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Romlift"));

    qtui::ArtworkRegistry artwork;
    romlift::AddArtwork(artwork);
    qtui::QtDialogHost host(artwork);
    platform::PosixSerialSystem serials(CSerialComm::SETTINGS_PATH);

    CRomliftApp theApp(host, serials, platform::SystemShell());
    // Loads, erases and connects run off the window's thread: the window keeps painting.
    theApp.makeRunner = [](CRomliftDlg& dlg) -> std::unique_ptr<romlift::EngineRunner> {
        return std::make_unique<romlift::EngineThread>(dlg);
    };
    theApp.InitInstance();
    return 0;
}
