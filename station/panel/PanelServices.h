// What the panel takes from the application object that runs it: the session it shows, where
// its dialogs and its waits run, and the menu commands, which belong to the application.
#pragma once

#include "platform/ui/DialogHost.h"
#include "station/engine/StationSession.h"
#include "station/engine/WaitHost.h"

class PanelServices {
public:
    virtual ~PanelServices() = default;
    virtual StationSession& Session() = 0;
    virtual ui::DialogHost& GetHost() = 0;
    virtual WaitHost& GetWaitHost() = 0;
    // A command of the panel's menu bar (File Quit, Help About).
    virtual void OnCommand(int command) = 0;
};
