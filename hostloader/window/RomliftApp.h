// Romlift's application object: runs the one main window and ends when it closes.
#pragma once

#include <functional>
#include <memory>

#include "hostloader/window/EngineRunner.h"
#include "platform/SerialPort.h"
#include "platform/Shell.h"
#include "platform/ui/DialogHost.h"

class CRomliftDlg;

class CRomliftApp {
public:
    CRomliftApp(ui::DialogHost& host, platform::SerialSystem& serials, platform::Shell& shell)
        : host_(host), serials_(serials), shell_(shell)
    {}

    // Runs the main window modally; gives false, so the program ends when the window closes.
    // The port, if still open, is released with the window.
    bool InitInstance();

    // The main window while it runs, null otherwise.
    CRomliftDlg* m_pMainWnd = nullptr;
    // Gives the runner the main window's engine work goes through (the desktop program's
    // worker thread); without it the work runs on the window's thread.
    std::function<std::unique_ptr<romlift::EngineRunner>(CRomliftDlg&)> makeRunner;

private:
    ui::DialogHost& host_;
    platform::SerialSystem& serials_;
    platform::Shell& shell_;
};
