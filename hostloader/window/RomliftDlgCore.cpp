// Construction of the main window's state, the bound-text refresh, the locking of the
// control sets, and the engine's reports mirrored into the controls.
#include "hostloader/window/RomliftDlg.h"

#include "hostloader/window/RomliftTemplate.h"

using namespace romlift;

namespace {

const int kTargetControls[] = {IDC_SELECT_FILE, IDC_FILE_PATH,   IDC_BASE_ADDR,  IDC_RADIO_FLASH,
                               IDC_RADIO_SRAM,  IDC_LOAD_MEMORY, IDC_BASE_LABEL, IDC_BASE_0X};
const int kEraseControls[] = {IDC_RADIO_ERASE_CHIP, IDC_RADIO_ERASE_SECTORS, IDC_ERASE_BASE,
                              IDC_ERASE_UPPER,      IDC_ERASE_BASE_LABEL,    IDC_ERASE_UPPER_LABEL,
                              IDC_ERASE_BASE_0X,    IDC_ERASE_UPPER_0X,      IDC_ERASE_FLASH};

}  // namespace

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
