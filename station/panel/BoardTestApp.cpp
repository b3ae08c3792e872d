// The application object: start-up and end of the station, the port, and the panel's menu
// commands.
#include "station/panel/BoardTestApp.h"

#include "station/engine/StationSettings.h"
#include "station/panel/BoardTestDlg.h"
#include "station/panel/PanelTemplate.h"
#include "station/panel/SerialConfigDlg.h"

CBoardTestApp::CBoardTestApp(platform::SerialSystem& serial, ui::DialogHost& host,
                             platform::Shell& shell, platform::Sleeper& sleeper,
                             ExitFunction exitProcess)
    : m_serial(serial), m_host(host), m_session(shell, sleeper), m_exit(std::move(exitProcess))
{}

CBoardTestApp::~CBoardTestApp() = default;

bool CBoardTestApp::InitInstance()
{
    // No ActiveX hosting or three-dimensional control look is set up: no dialog of the
    // station holds such a control, and the view draws the toolkit's own look.
    CSerialConfigDlg portDialog(m_host, STATION_SETTINGS_FILE);
    portDialog.ReadSettings();
    if (portDialog.DoModal() != ui::ID_OK) return false;  // cancelled: nothing stored, no port

    // Stored before the port is opened, so a name that fails to open is offered next time.
    portDialog.WriteSettings();
    m_strPort = portDialog.m_strPort;
    OpenPort(m_strPort);
    if (!Link().IsOpen()) return false;  // only reached when the exit function comes back (tests)

    {
        CBoardTestDlg panel(*this);
        panel.m_bFullSetup = IsFullSetup(STATION_SETTINGS_FILE);
        m_pMainWnd = &panel;
        panel.DoModal();  // how the run ended is not looked at
        ClosePort();
        m_pMainWnd = nullptr;
    }
    return false;
}

void CBoardTestApp::OpenPort(const std::string& portName)
{
    if (m_bOpenOnce) return;
    m_bOpenOnce = true;
    std::string why;
    if (Link().Open(m_serial, portName, &why)) return;
    // The second line names the device tried and the system's reason ("device: reason").
    m_host.MessageBox("Error opening com port.  Exiting Application.\n" + why, "Com Error");
    m_exit(-1);  // only a test's exit function comes back
}

bool CBoardTestApp::ClosePort() { return Link().Close(); }

void CBoardTestApp::OnCommand(int command)
{
    if (command == ID_FILE_QUIT)
        OnQuit();
    else if (command == ID_HELP_ABOUT)
        OnAbout();
}

void CBoardTestApp::OnQuit()
{
    if (m_pMainWnd) m_pMainWnd->EndSession();
}

void CBoardTestApp::OnAbout()
{
    ui::DialogModel about(AboutBoxTemplate());
    about.SetText(IDC_ABOUT_KEY,
                  "Reports are signed with the station key " + m_session.StationKeyFile());
    about.onClicked = [&about](int id) {
        if (id == ui::ID_OK) about.EndDialog(ui::ID_OK);
    };
    m_host.RunModal(about, m_pMainWnd ? &m_pMainWnd->Model() : nullptr);
}
