// The port dialog: template, settings and the preselection by prefix.
#include "station/panel/SerialConfigDlg.h"

#include "platform/Profile.h"

namespace {

constexpr int kPortCount = 8;  // COM1 .. COM8

}  // namespace

ui::DialogTemplate SerialConfigTemplate()
{
    ui::DialogTemplate t;
    t.id = IDD_SERIAL_CONFIG;
    t.caption = "Configuration Parameters (Serial)";
    t.width = 166;
    t.height = 94;
    t.fontName = "MS Sans Serif";
    t.fontPoints = 8;
    t.controls.push_back(
        ui::MakeControl(ui::ID_STATIC, ui::Kind::Label, "Com Port to Open:", {7, 7, 70, 9}));
    // A sorting list box: the entries keep their order only because they are appended.
    t.controls.push_back(ui::MakeControl(IDC_PORT_LIST, ui::Kind::ListBox, "", {7, 18, 90, 69},
                                         ui::STYLE_SORTED | ui::STYLE_VSCROLL));
    t.controls.push_back(ui::MakeControl(ui::ID_OK, ui::Kind::PushButton, "OK", {109, 18, 50, 14},
                                         ui::STYLE_DEFAULT_BUTTON));
    return t;
}

CSerialConfigDlg::CSerialConfigDlg(ui::DialogHost& host, std::string settingsPath)
    : m_dialog(SerialConfigTemplate()), m_host(host), m_settingsPath(std::move(settingsPath))
{
    m_dialog.onSelChanged = [this](int id) {
        if (id == m_lstPorts) OnSelchangePortList();
    };
    // OK ends the run with ID_OK (the model's own handling); so does Enter, the default
    // button. The close box and Escape end it with ID_CANCEL.
    m_dialog.onClicked = [this](int id) {
        if (id == ui::ID_OK) m_dialog.EndDialog(ui::ID_OK);
    };
}

void CSerialConfigDlg::ReadSettings() { m_strPort = StoredPortName(m_settingsPath, m_strPort); }

void CSerialConfigDlg::WriteSettings()
{
    platform::WriteProfileString(SERIAL_SETTINGS_SECTION, SERIAL_PORT_KEY, m_strPort,
                                 m_settingsPath);
}

int CSerialConfigDlg::DoModal()
{
    OnInitDialog();
    return m_host.RunModal(m_dialog, nullptr);
}

bool CSerialConfigDlg::OnInitDialog()
{
    m_dialog.ResetEnd();
    for (int n = 1; n <= kPortCount; ++n) m_dialog.AddItem(m_lstPorts, "COM" + std::to_string(n));
    m_nPortIndex = m_dialog.FindPrefix(m_lstPorts, m_strPort);
    m_dialog.SetSelection(m_lstPorts, m_nPortIndex);
    return true;
}

void CSerialConfigDlg::OnSelchangePortList()
{
    m_nPortIndex = m_dialog.Selection(m_lstPorts);
    if (m_nPortIndex >= 0) m_strPort = m_dialog.ItemText(m_lstPorts, m_nPortIndex);
}
