// A station in real Qt windows for a test: its application object on the Qt dialog host with
// the station's artwork and the Qt waits, on the given serial system, with a recorded shell
// and sleeper. The station must not end the process.
#pragma once

#include <gtest/gtest.h>

#include "platform/qt/QtDialogHost.h"
#include "station/panel/BoardTestApp.h"
#include "station/qt/QtWaitHost.h"
#include "station/qt/StationArtwork.h"
#include "station/tests/support/StationFixture.h"
#include "testsupport/RecordingShell.h"

struct QtStation {
    explicit QtStation(platform::SerialSystem& serial)
        : host(Registered(artwork)),
          app(serial, host, shell, sleeper, [](int) { ADD_FAILURE() << "station ended"; })
    {
        app.SetWaitHost(waits);
    }
    static qtui::ArtworkRegistry& Registered(qtui::ArtworkRegistry& artwork)
    {
        RegisterStationArtwork(artwork);
        return artwork;
    }

    testsupport::RecordingShell shell;
    RecordingSleeper sleeper;
    qtui::ArtworkRegistry artwork;
    qtui::QtDialogHost host;
    QtWaitHost waits;
    CBoardTestApp app;
};
