// The test panel's set-up, its click handlers, the tester's verdicts and the end of a session.
#include "station/BoardTestDlg.h"

#include <chrono>

#include "station/EndSessionDlg.h"

namespace {

const char kOperatorDecides[] = " INCOMPLETE: Final test status determined by operator";

const char* BatchFileOfRow(int row)
{
    return row == FINAL_ROW ? "./FusewrightFinal.bat" : "./Fusewright.bat";
}

}  // namespace

CBoardTestDlg::CBoardTestDlg(CBoardTestApp& app, platform::Clock& clock)
    : m_dialog(BoardTestTemplate()), m_app(app), m_clock(clock)
{
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        m_txtInstruction[row] = kRowIds[row].instruction;
        m_btnStart[row] = kRowIds[row].start;
        m_chkPass[row] = kRowIds[row].pass;
        m_chkUser[row] = kRowIds[row].user;
        m_chkFail[row] = kRowIds[row].fail;
    }
    m_dialog.onClicked = [this](int id) { OnClicked(id); };
    // The menu bar's commands belong to the application object; none is taken while a wait
    // runs.
    m_dialog.onCommand = [this](int command) {
        if (!m_bBusy) m_app.OnCommand(command);
    };
    m_dialog.onCancel = [this] { OnCancel(); };
    // The panel has no OK button: Enter does not end it (only Quit, the close box and the
    // report do).
    m_dialog.onOk = [] {};
}

int CBoardTestDlg::DoModal()
{
    OnInitDialog();
    SendWaitingRecords();
    return m_app.GetHost().RunModal(m_dialog, nullptr);
}

bool CBoardTestDlg::OnInitDialog()
{
    // The icon and the menu bar come with the template. The full set-up leaves shown what
    // the normal one hides, and those rows start like the shown ones: verdict boxes disabled
    // until the row's start handler or a board test opens them to the tester.
    m_dialog.ResetEnd();
    const bool hide = !m_bFullSetup;
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        const bool shownRow = m_bFullSetup || (row >= FIRST_SHOWN_ROW && row <= LAST_SHOWN_ROW);
        if (shownRow) {
            for (int id : {m_chkPass[row], m_chkFail[row], m_chkUser[row]})
                m_dialog.Enable(id, false);
        } else if (hide) {
            for (int id : {m_btnStart[row], m_chkPass[row], m_chkFail[row], m_chkUser[row],
                           m_txtInstruction[row]})
                m_dialog.Show(id, false);
        }
    }
    if (hide) m_dialog.Show(m_btnReport, false);
    // The banner and the logo fill the gaps the hidden rows leave; the full set-up shows those
    // rows, and every row must read cleanly, so the pictures go.
    if (m_bFullSetup)
        for (int id : {IDC_BANNER, IDC_LOGO}) m_dialog.Show(id, false);
    return true;
}

void CBoardTestDlg::OnClicked(int id)
{
    if (m_bBusy) {
        // Held off while a wait runs, never replayed: a verdict box the click has toggled
        // gets its state back.
        if (m_dialog.Get(id).tmpl.kind == ui::Kind::CheckBox)
            m_dialog.SetCheck(id, !m_dialog.IsChecked(id));
        return;
    }
    if (id == m_btnReport) {
        OnGenerateReport();
        return;
    }
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        const char* name = kTestList[row].name;
        RowActivity& activity = m_rowActivity[row];
        if (id == m_btnStart[row]) {
            const auto started = std::chrono::steady_clock::now();
            activity.replied = false;
            if (row == 0)
                OnStartJumpersAndPower();
            else if (kTestList[row].boardTestCode == NO_BOARD_TEST)
                OnStartBatchFile(row);
            else if (RunBoardTest(row, 0, name)) {
                activity.replied = true;
                activity.reply = m_lastReply;
            }
            activity.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count();
            activity.shownText = m_strStatus;
            return;
        }
        // A verdict click's text (when it shows one) becomes the row's shown text.
        const std::string before = m_strStatus;
        if (id == m_chkPass[row]) {
            SetPassVerdict(row, name);
            if (row == FINAL_ROW) m_dialog.Enable(m_btnReport, true);
            if (m_strStatus != before) activity.shownText = m_strStatus;
            return;
        }
        if (id == m_chkFail[row]) {
            SetFailVerdict(row, name);
            if (m_strStatus != before) activity.shownText = m_strStatus;
            return;
        }
        // A click on a User box only toggles it.
    }
}

void CBoardTestDlg::ShowStatus(const std::string& text)
{
    m_strStatus = text;
    m_dialog.SetText(m_txtStatus, m_strStatus);
    m_dialog.Refresh();
}

void CBoardTestDlg::OnStartJumpersAndPower()
{
    m_dialog.Enable(m_chkPass[0], true);
    m_dialog.Enable(m_chkFail[0], true);
    m_dialog.SetCheck(m_chkUser[0], true);
    ShowStatus(std::string(kTestList[0].name) + kOperatorDecides);
}

void CBoardTestDlg::OnStartBatchFile(int row)
{
    const std::string name = kTestList[row].name;
    m_app.GetShell().Start(BatchFileOfRow(row));
    ShowStatus(name + " EXECUTING...");
    Await([this] { BatchWait(); }, name + " EXECUTING...");
    m_dialog.Enable(m_chkPass[row], true);
    m_dialog.Enable(m_chkFail[row], true);
    m_dialog.SetCheck(m_chkUser[row], true);
    ShowStatus(name + kOperatorDecides);
}

void CBoardTestDlg::SetPassVerdict(int row, const std::string& name)
{
    m_dialog.SetCheck(m_chkPass[row], true);
    m_dialog.SetCheck(m_chkFail[row], false);
    if (m_dialog.IsChecked(m_chkUser[row]))
        ShowStatus(name + " PASSED: Result determined by operator");
    else
        ShowStatus(name + " PASSED.");
    // Decided before the next row's start button is enabled, so a verdict on row 9 does not
    // count the button of row 10 that it is about to enable.
    m_dialog.Enable(m_btnReport, AnyFailChecked() || m_dialog.IsEnabled(m_btnStart[FINAL_ROW]));
    if (row < FINAL_ROW) m_dialog.Enable(m_btnStart[row + 1], true);
}

void CBoardTestDlg::SetFailVerdict(int row, const std::string& name)
{
    m_dialog.SetCheck(m_chkFail[row], true);
    m_dialog.SetCheck(m_chkPass[row], false);
    if (m_dialog.IsChecked(m_chkUser[row]))
        ShowStatus(name + " FAILED: Result determined by operator");
    if (row < FINAL_ROW) m_dialog.Enable(m_btnStart[row + 1], true);
    m_dialog.Enable(m_btnReport, true);
}

bool CBoardTestDlg::AnyFailChecked() const
{
    for (int row = 0; row < TEST_ROW_COUNT; ++row)
        if (m_dialog.IsChecked(m_chkFail[row])) return true;
    return false;
}

TestVerdict CBoardTestDlg::Verdict(int row) const
{
    if (m_dialog.IsChecked(m_chkPass[row])) return VERDICT_PASS;
    if (m_dialog.IsChecked(m_chkFail[row])) return VERDICT_FAIL;
    if (m_dialog.IsChecked(m_chkUser[row])) return VERDICT_USER;
    return VERDICT_NONE;
}

bool CBoardTestDlg::HasUnreportedVerdicts() const
{
    if (m_bReported) return false;
    for (int row = 0; row < TEST_ROW_COUNT; ++row)
        if (Verdict(row) != VERDICT_NONE) return true;
    return false;
}

void CBoardTestDlg::OnCancel()
{
    if (m_bStoppable) {
        // The wait ends at the link's next read, within one read time-out.
        m_app.m_bStopWait = true;
        return;
    }
    if (m_bBusy) return;
    EndSession();
}

void CBoardTestDlg::EndSession()
{
    if (m_bBusy) return;
    if (HasUnreportedVerdicts() && !TesterEndsSession(m_app.GetHost(), &m_dialog)) return;
    m_dialog.EndDialog(ui::ID_CANCEL);
}
