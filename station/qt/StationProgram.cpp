#include "station/qt/StationProgram.h"

#include <QIcon>

#include <cstdlib>

#include "platform/Shell.h"
#include "station/engine/StationSettings.h"
#include "station/panel/PanelTemplate.h"
#include "station/qt/StationArtwork.h"

namespace {

qtui::ArtworkRegistry& WithStationArtwork(qtui::ArtworkRegistry& artwork)
{
    RegisterStationArtwork(artwork);
    return artwork;
}

}  // namespace

StationProgram::StationProgram(int& argc, char** argv)
    : qt_(argc, argv), host_(WithStationArtwork(artwork_)), serial_(STATION_SETTINGS_FILE),
      station_(serial_, host_, platform::SystemShell(), platform::SystemSleeper(),
               [](int status) { std::exit(status); })
{
    qt_.setApplicationName("Benchmate");
    qt_.setWindowIcon(QIcon(artwork_.Render(ART_ICON, QSize(64, 64))));
    station_.SetWaitHost(waits_);
}

void StationProgram::Run() { station_.InitInstance(); }
