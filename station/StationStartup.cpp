// Start-up and end of the station: port dialog, settings, port, panel, port closed.
#include <cctype>

#include "platform/Profile.h"
#include "station/BoardTestApp.h"
#include "station/BoardTestDlg.h"
#include "station/SerialConfigDlg.h"
#include "station/StationSetup.h"

bool IsFullSetup(const std::string& settingsPath)
{
    std::string value =
        platform::GetProfileString(SETUP_SETTINGS_SECTION, SETUP_KEY, "", 16, settingsPath);
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value == SETUP_FULL;
}

bool CBoardTestApp::InitInstance()
{
    // No control hosting or three-dimensional look to set up: no dialog of the station holds
    // such a control, and the view draws the toolkit's own look.
    CSerialConfigDlg portDialog(m_host, STATION_SETTINGS_FILE);
    portDialog.ReadSettings();
    if (portDialog.DoModal() != ui::ID_OK) return false;  // cancelled: nothing stored, no port

    // Stored before the port is opened, so a name that fails to open is offered next time.
    portDialog.WriteSettings();
    m_strPort = portDialog.m_strPort;
    OpenPort(m_strPort);
    if (!m_hComm) return false;  // only reached when the exit function comes back (tests)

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
