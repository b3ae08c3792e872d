// The station's application object: start-up and end (the port dialog, the settings, the port,
// the panel), the session it runs (station/engine) and the menu commands of the panel.
#pragma once

#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Shell.h"
#include "platform/ui/DialogHost.h"
#include "station/engine/StationSession.h"
#include "station/engine/WaitHost.h"
#include "station/panel/PanelServices.h"

class CBoardTestDlg;

class CBoardTestApp : public PanelServices {
public:
    // Ends the process; the real program passes std::exit. Tests pass a recorder and see
    // the status the station ends with (-1, which the shell sees as 255).
    using ExitFunction = std::function<void(int status)>;

    CBoardTestApp(platform::SerialSystem& serial, ui::DialogHost& host, platform::Shell& shell,
                  platform::Sleeper& sleeper, ExitFunction exitProcess);
    ~CBoardTestApp() override;

    CBoardTestApp(const CBoardTestApp&) = delete;
    CBoardTestApp& operator=(const CBoardTestApp&) = delete;

    // Start-up and end: port dialog, settings, OpenPort, panel, ClosePort. Returns false.
    bool InitInstance();

    // Opens the session's link once per application object; a later call does nothing, also
    // after ClosePort. When the port cannot be opened: message box, then the exit function
    // with -1.
    void OpenPort(const std::string& portName);
    // Closes the port; false when none was open.
    bool ClosePort();

    // --- Menu commands of the panel -------------------------------------------------------
    void OnCommand(int command) override;  // routes ID_FILE_QUIT and ID_HELP_ABOUT
    void OnQuit();   // ends the panel's modal run with the cancel result, once the tester
                     // agrees to lose unreported verdicts
    void OnAbout();  // shows the About box modally

    StationSession& Session() override { return m_session; }
    BoardTestLink& Link() { return m_session.Link(); }
    ui::DialogHost& GetHost() override { return m_host; }
    // Where the panel's long waits run; the plain one (no window toolkit) until set.
    WaitHost& GetWaitHost() override { return *m_waitHost; }
    void SetWaitHost(WaitHost& host) { m_waitHost = &host; }

    // Set just before the port is opened and never cleared. Held here rather than in a
    // global because there is exactly one application object per process.
    bool m_bOpenOnce = false;
    std::string m_strPort;                // port name in use
    CBoardTestDlg* m_pMainWnd = nullptr;  // the panel while it runs

private:
    platform::SerialSystem& m_serial;
    ui::DialogHost& m_host;
    StationSession m_session;
    WaitHost* m_waitHost = &PlainWaitHost();
    ExitFunction m_exit;
};
