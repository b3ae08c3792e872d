// The window's own handlers: start-up state, port choice, memory type, erase mode, the
// hexadecimal filters of the address boxes, file picking, disconnect, help and About, closing,
// and the wiring of the control model's notifications to them; the window's construction, the
// bound-text refresh, the locking of the control sets, and the engine's reports mirrored into
// the controls.
#include "hostloader/window/RomliftDlg.h"

#include "hostloader/engine/BoardMemory.h"
#include "hostloader/window/AboutDlg.h"
#include "hostloader/window/RomliftTemplate.h"
#include "platform/InstalledFiles.h"
#include "platform/Profile.h"

using namespace romlift;

namespace {

constexpr const char* DISCONNECTED_TEXT = "Target Disconnected !";
// Raw images first, as the window always offered them, then the formats with addresses of
// their own and every file (what a file holds decides its format, not its name).
constexpr const char* IMAGE_FILTER =
    "Flash Image Files (*.bin)|*.bin|"
    "Intel HEX Files (*.hex;*.ihx;*.ihex)|*.hex;*.ihx;*.ihex|"
    "S-Record Files (*.srec;*.s19;*.s28;*.s37;*.mot)|*.srec;*.s19;*.s28;*.s37;*.mot|"
    "ELF Files (*.elf;*.axf)|*.elf;*.axf|"
    "All Files (*)|*||";
constexpr const char* HELP_DOCUMENT = "./RomliftHelp.pdf";
constexpr int PORT_COUNT = 8;
// An address box holds one 32-bit address.
constexpr size_t ADDRESS_DIGITS = 8;
constexpr const char* CLOSE_QUESTION =
    "An operation is still running. Stop it after the current frame and close Romlift? The "
    "memory will be left incomplete.";

const int kTargetControls[] = {IDC_SELECT_FILE, IDC_FILE_PATH,   IDC_BASE_ADDR,  IDC_RADIO_FLASH,
                               IDC_RADIO_SRAM,  IDC_LOAD_MEMORY, IDC_BASE_LABEL, IDC_BASE_0X};
const int kEraseControls[] = {IDC_RADIO_ERASE_CHIP, IDC_RADIO_ERASE_SECTORS, IDC_ERASE_BASE,
                              IDC_ERASE_UPPER,      IDC_ERASE_BASE_LABEL,    IDC_ERASE_UPPER_LABEL,
                              IDC_ERASE_BASE_0X,    IDC_ERASE_UPPER_0X,      IDC_ERASE_FLASH};

// Shown only while "Erase Sectors" and Flash are both selected.
const int kSectorsOnlyControls[] = {IDC_ERASE_UPPER_LABEL, IDC_ERASE_UPPER_0X, IDC_ERASE_UPPER};

void ShowSectorsOnly(ui::DialogModel& model, bool visible)
{
    for (int id : kSectorsOnlyControls) model.Show(id, visible);
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The hexadecimal filter of one address box: the text up to its first non-hexadecimal
// character, and at most 8 digits, goes back into the box (raising the change once more,
// which then finds nothing to cut) and into the bound member.
void FilterHexBox(ui::DialogModel& model, int id, std::string& member)
{
    std::string text = model.GetText(id);
    size_t cut = 0;
    while (cut < text.size() && cut < ADDRESS_DIGITS && IsHexDigit(text[cut])) ++cut;
    if (cut < text.size()) {
        text.resize(cut);
        model.SetText(id, text);
    }
    member = text;
}

// The message map: which handler each notification of the model reaches.
void Wire(CRomliftDlg& dlg)
{
    ui::DialogModel& m = dlg.m_model;
    m.onClicked = [&dlg](int id) {
        switch (id) {
        case IDC_CONNECT: dlg.OnConnect(); break;
        case IDC_DISCONNECT: dlg.OnDisconnect(); break;
        case IDC_RADIO_FLASH: dlg.OnRadioFlash(); break;
        case IDC_RADIO_SRAM: dlg.OnRadioSram(); break;
        case IDC_RADIO_ERASE_CHIP: dlg.OnRadioEraseChip(); break;
        case IDC_RADIO_ERASE_SECTORS: dlg.OnRadioEraseSectors(); break;
        case IDC_SELECT_FILE: dlg.OnSelectFile(); break;
        case IDC_LOAD_MEMORY: dlg.OnLoadMemory(); break;
        case IDC_ERASE_FLASH: dlg.OnEraseFlash(); break;
        default: break;
        }
    };
    m.onChanged = [&dlg](int id) {
        switch (id) {
        case IDC_BASE_ADDR: dlg.OnChangeBaseAddr(); break;
        case IDC_ERASE_BASE: dlg.OnChangeEraseBase(); break;
        case IDC_ERASE_UPPER: dlg.OnChangeEraseUpper(); break;
        default: break;
        }
    };
    m.onSelChanged = [&dlg](int id) {
        if (id == IDC_PORT_LIST) dlg.OnSelchangePort();
    };
    m.onCommand = [&dlg](int command) {
        if (command == ID_HELP_HELP)
            dlg.OnHelpHelp();
        else if (command == ID_HELP_ABOUT)
            dlg.OnHelpAbout();
    };
    // Only the close box ends the run: Enter in an address box or Escape is too easily
    // pressed to end a window that may be loading a board.
    m.onOk = [] {};
    m.onEscape = [] {};
    m.onCancel = [&dlg] { dlg.OnClose(); };
}

}  // namespace

int CRomliftDlg::DoModal()
{
    OnInitDialog();
    return host_.RunModal(m_model, nullptr);
}

bool CRomliftDlg::OnInitDialog()
{
    Wire(*this);

    // Base initialisation: the port list and the bound texts as they stand.
    for (int n = 1; n <= PORT_COUNT; ++n) m_model.AddItem(IDC_PORT_LIST, "COM" + std::to_string(n));
    Refresh();
    // Menu 143 and icon 1 come with the template.

    m_model.SetSelection(IDC_PORT_LIST, 0);
    m_serial.ReadPortSetting();
    m_engine.m_linePlan.baud = m_serial.ReadBaudSetting();
    m_engine.m_linePlan.requireChecked = m_serial.ReadRequireCheckedSetting();
    m_engine.m_linePlan.sectorCompare = !CSerialComm::ReadFullLoadSetting();
    m_engine.m_linePlan.compress = CSerialComm::ReadCompressSetting();
    // The list shows the stored COM1..COM8; any other name keeps "COM1" shown but is still
    // the name used.
    const std::string& name = m_serial.m_strPortName;
    if (name.size() >= 4 && name[3] >= '1' && name[3] <= '8')
        m_model.SetSelection(IDC_PORT_LIST, name[3] - '1');

    m_strProgress.clear();
    m_strStatusText = DISCONNECTED_TEXT;

    ShowSectorsOnly(m_model, false);
    m_model.Show(IDC_PIC_FLASH, true);
    m_model.Show(IDC_PIC_SRAM, false);

    m_model.SetCheck(IDC_RADIO_FLASH, true);
    m_bFlash = 1;
    m_model.SetCheck(IDC_RADIO_ERASE_CHIP, true);

    m_serial.Close();

    m_strBaseAddr = "00000000";
    m_strEraseBase = "00000000";
    m_strEraseUpper = "00000000";

    EnableTargetControls(false);
    m_progress.SetRange(0, 100);
    Refresh();
    return true;
}

void CRomliftDlg::OnSelchangePort()
{
    const int index = m_model.Selection(IDC_PORT_LIST);
    const int number = (index >= 0 && index < PORT_COUNT) ? index + 1 : 1;
    m_serial.m_strPortName = "Com" + std::to_string(number);
}

void CRomliftDlg::OnDisconnect()
{
    if (m_bBusy) {
        // Stops a load or erase after its current frame; the disconnect follows its end.
        disconnectAfterWork_ = true;
        m_engine.RequestStop();
        return;
    }
    Disconnect(DISCONNECTED_TEXT);
}

void CRomliftDlg::Disconnect(const std::string& status)
{
    EnableTargetControls(false);
    // The agent goes back to plain frames at 57600 for whoever connects next.
    line_ = LineAgreement();
    if (m_bConnected && lastResult_.ending != Ending::Stopped) line_ = m_engine.RestoreLine().line;
    m_strStatusText = status;
    Refresh();
    m_serial.Close();
    m_bConnected = false;
    // The progress text goes with the bar: a "Load 100% complete" would speak of a board no
    // longer connected.
    m_progress.SetPos(0);
    m_strProgress.clear();
    Refresh();
}

void CRomliftDlg::OnClose()
{
    if (!m_bBusy) {
        if (m_bConnected) (void)m_engine.RestoreLine();
        m_model.EndDialog(ui::ID_CANCEL);
        return;
    }
    if (!host_.Ask(CLOSE_QUESTION, m_model.Template().caption)) return;
    closeAfterWork_ = true;
    m_engine.RequestStop();
}

void CRomliftDlg::OfferBaseOf(bool flash)
{
    // A base box left at an address of the other memory offers the start of this one.
    const uint32_t base = ParseHexAddress(m_model.GetText(IDC_BASE_ADDR));
    if (MemoryEnd(flash, base) != 0 || MemoryEnd(!flash, base) == 0) return;
    m_strBaseAddr = AddressText(flash ? FLASH_START : SRAM_START);
    Refresh();
}

void CRomliftDlg::OnRadioFlash()
{
    m_bFlash = 1;
    OfferBaseOf(true);
    m_model.Show(IDC_PIC_FLASH, true);
    m_model.Show(IDC_PIC_SRAM, false);
    m_model.SetCheck(IDC_RADIO_SRAM, false);
    if (m_bEraseSectors == 1) ShowSectorsOnly(m_model, true);
    if (m_bConnected) EnableEraseControls();
}

void CRomliftDlg::OnRadioSram()
{
    m_bFlash = 0;
    OfferBaseOf(false);
    m_model.Show(IDC_PIC_FLASH, false);
    m_model.Show(IDC_PIC_SRAM, true);
    m_model.SetCheck(IDC_RADIO_FLASH, false);
    ShowSectorsOnly(m_model, false);
    if (m_bConnected) DisableEraseControls();
}

void CRomliftDlg::OnRadioEraseChip()
{
    m_model.SetCheck(IDC_RADIO_ERASE_SECTORS, false);
    ShowSectorsOnly(m_model, false);
    m_bEraseSectors = 0;
}

void CRomliftDlg::OnRadioEraseSectors()
{
    m_model.SetCheck(IDC_RADIO_ERASE_CHIP, false);
    ShowSectorsOnly(m_model, true);
    m_bEraseSectors = 1;
}

void CRomliftDlg::OnChangeBaseAddr() { FilterHexBox(m_model, IDC_BASE_ADDR, m_strBaseAddr); }
void CRomliftDlg::OnChangeEraseBase() { FilterHexBox(m_model, IDC_ERASE_BASE, m_strEraseBase); }
void CRomliftDlg::OnChangeEraseUpper() { FilterHexBox(m_model, IDC_ERASE_UPPER, m_strEraseUpper); }

void CRomliftDlg::OnSelectFile()
{
    ui::FileDialogOptions options;
    options.filter = IMAGE_FILTER;
    options.hideReadOnly = true;
    std::string path;
    if (!host_.OpenFile(options, &m_model, &path)) return;  // cancelled: the earlier path stays
    m_strFilePath = path;
    // An image with addresses of its own loads at them: the base box shows where.
    LoadableImage image;
    std::string why;
    if (ReadLoadableImage(path, std::nullopt, m_bFlash ? 0xFF : 0x00, &image, &why) &&
        HasAddresses(image.format))
        m_strBaseAddr = AddressText(image.regions.front().address);
    Refresh();
}

void CRomliftDlg::OnHelpHelp()
{
    // The guide in the working folder, else the one installed with the program. Help that
    // silently does nothing leaves the user guessing: say which file is missing.
    const std::string guide =
        platform::LocalOrInstalledFile(HELP_DOCUMENT, platform::kInstalledUserGuide);
    if (!platform::FileExists(guide)) {
        host_.MessageBox(std::string("The user guide ") + HELP_DOCUMENT +
                             " was not found in the working folder.",
                         "Romlift Help");
        return;
    }
    if (!shell_.OpenDocument(guide))
        host_.MessageBox("The user guide " + guide +
                             " could not be opened: no program to show it was found.",
                         "Romlift Help");
}

void CRomliftDlg::OnHelpAbout()
{
    CAboutDlg about;
    about.DoModal(host_, &m_model);
}

CRomliftDlg::CRomliftDlg(ui::DialogHost& host, platform::SerialSystem& serials,
                         platform::Shell& shell)
    : m_model(MainWindowTemplate()), m_progress(m_model, IDC_PROGRESS), m_engine(serials, *this),
      m_serial(m_engine.m_serial), host_(host), shell_(shell)
{}

void CRomliftDlg::EnableTargetControls(bool enable)
{
    for (int id : kTargetControls) m_model.Enable(id, enable);
    if (enable)
        EnableEraseControls();
    else
        DisableEraseControls();
}

void CRomliftDlg::EnableEraseControls()
{
    if (m_bFlash != 1) return;
    for (int id : kEraseControls) m_model.Enable(id, true);
}

void CRomliftDlg::DisableEraseControls()
{
    for (int id : kEraseControls) m_model.Enable(id, false);
}

void CRomliftDlg::Refresh()
{
    // Setting an edit box's text raises its change notification, as the real control does;
    // the hexadecimal filters then store the (already filtered) text again.
    m_model.SetText(IDC_FILE_PATH, m_strFilePath);
    m_model.SetText(IDC_PROGRESS_TEXT, m_strProgress);
    m_model.SetText(IDC_STATUS, m_strStatusText);
    m_model.SetText(IDC_BASE_ADDR, m_strBaseAddr);
    m_model.SetText(IDC_ERASE_BASE, m_strEraseBase);
    m_model.SetText(IDC_ERASE_UPPER, m_strEraseUpper);
    // A window whose thread is free paints by itself; painting here would only delay it.
    if (runner_->HoldsWindowThread()) m_model.Refresh();
}

void CRomliftDlg::OnStatus(const std::string& text)
{
    m_strStatusText = text;
    Refresh();
}

void CRomliftDlg::OnProgress(romlift::LoaderPhase, uint32_t percent, const std::string& text)
{
    m_progress.SetPos(static_cast<int>(percent));
    m_strProgress = text;
    Refresh();
}

void CRomliftDlg::OnAlert(const std::string& text, const std::string& caption)
{
    host_.MessageBox(text, caption);
}
