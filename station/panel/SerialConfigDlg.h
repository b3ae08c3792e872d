// The port dialog the station shows at every start: the eight COM ports, preselected from the
// port name stored in ./Tallyrig.ini. OK is the only button; the close box and Escape cancel.
#pragma once

#include <string>

#include "platform/ui/DialogHost.h"
#include "platform/ui/DialogModel.h"
#include "station/engine/StationSettings.h"

constexpr int IDD_SERIAL_CONFIG = 136;
constexpr int IDC_PORT_LIST = 1019;

ui::DialogTemplate SerialConfigTemplate();

class CSerialConfigDlg {
public:
    // settingsPath: the station's settings file (./Tallyrig.ini).
    explicit CSerialConfigDlg(ui::DialogHost& host, std::string settingsPath);

    // The stored port name, with the current m_strPort as default, becomes m_strPort.
    void ReadSettings();
    // Stores m_strPort; whether the file could be written is not looked at.
    void WriteSettings();

    // OnInitDialog, then the modal run; gives ui::ID_OK or ui::ID_CANCEL.
    int DoModal();
    // Fills the list with COM1 to COM8 and selects the first entry that begins with
    // m_strPort (any case); m_strPort itself stays as it is. Returns true.
    bool OnInitDialog();
    // The tester picked an entry: its index and text become m_nPortIndex and m_strPort.
    void OnSelchangePortList();

    ui::DialogModel& Model() { return m_dialog; }

    ui::DialogModel m_dialog;
    std::string m_strPort = "COM1";
    int m_nPortIndex = 0;            // -1: no entry selected or found
    int m_lstPorts = IDC_PORT_LIST;  // bound to the list box

private:
    ui::DialogHost& m_host;
    std::string m_settingsPath;
};
