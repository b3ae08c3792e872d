// The test panel: its set-up, the click handlers, the session's reports shown in the boxes
// and the status line, the waits, the report button and the end of a session.
#include "station/panel/BoardTestDlg.h"

#include <unistd.h>

#include <climits>

#include "station/panel/EndSessionDlg.h"
#include "station/panel/TestInfoDlg.h"

namespace {

std::string ElapsedText(int64_t ms)
{
    const int64_t seconds = ms / 1000;
    if (seconds < 60) return std::to_string(seconds) + " s";
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

// Where the report lands, for the tester: the file name in the current directory.
std::string ShownPath(const std::string& fileName)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return fileName;
    const std::string dir = cwd;
    return dir == "/" ? "/" + fileName : dir + "/" + fileName;
}

}  // namespace

CBoardTestDlg::CBoardTestDlg(PanelServices& services, platform::Clock& clock)
    : m_dialog(BoardTestTemplate()), m_services(services), m_session(services.Session()),
      m_clock(clock), m_relay(*this, [&services] { services.GetWaitHost().Wake(); })
{
    for (int row = 0; row < TEST_ROW_COUNT; ++row) {
        m_txtInstruction[row] = kRowIds[row].instruction;
        m_btnStart[row] = kRowIds[row].start;
        m_chkPass[row] = kRowIds[row].pass;
        m_chkUser[row] = kRowIds[row].user;
        m_chkFail[row] = kRowIds[row].fail;
    }
    m_session.SetEvents(m_relay);
    m_dialog.onClicked = [this](int id) { OnClicked(id); };
    // The menu bar's commands belong to the application object; none is taken while a wait
    // runs.
    m_dialog.onCommand = [this](int command) {
        if (!m_bBusy) m_services.OnCommand(command);
    };
    m_dialog.onCancel = [this] { OnCancel(); };
    // The panel has no OK button: Enter does not end it (only Quit, the close box and the
    // report do).
    m_dialog.onOk = [] {};
}

CBoardTestDlg::~CBoardTestDlg() { m_session.ClearEvents(); }

int CBoardTestDlg::DoModal()
{
    OnInitDialog();
    SendWaitingRecords();
    return m_services.GetHost().RunModal(m_dialog, nullptr);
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

// --- The session's reports ---------------------------------------------------------------------

void CBoardTestDlg::OnStatus(const std::string& text) { ShowStatus(text); }

void CBoardTestDlg::OnMarks(int row, const RowMarks& marks)
{
    m_dialog.SetCheck(m_chkPass[row], marks.pass);
    m_dialog.SetCheck(m_chkUser[row], marks.user);
    m_dialog.SetCheck(m_chkFail[row], marks.fail);
}

void CBoardTestDlg::OnWaitBegins(int, WaitKind kind, const std::string& text, uint32_t)
{
    // No second run may start while the board works; the text is painted before the wait,
    // which the tester may stop (a reply then counts as never come).
    if (kind == WaitKind::Reply)
        for (int r = 0; r < TEST_ROW_COUNT; ++r) m_dialog.Enable(m_btnStart[r], false);
    m_waitText = text;
    m_waitStart = std::chrono::steady_clock::now();
    m_bStoppable = true;
    ShowStatus(text);
}

void CBoardTestDlg::OnWaitEnds(int)
{
    m_bStoppable = false;
    if (m_strStatus != m_waitText) ShowStatus(m_waitText);
    m_waitText.clear();
}

void CBoardTestDlg::ShowWaiting()
{
    if (!m_bStoppable) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - m_waitStart)
                             .count();
    const std::string shown =
        m_waitText + " (" + ElapsedText(elapsed) +
        (m_session.StopRequested() ? "; stopping the wait)" : "; Esc stops the wait)");
    if (shown != m_strStatus) ShowStatus(shown);
}

void CBoardTestDlg::Await(const std::function<void()>& work)
{
    m_session.ClearStop();
    m_bBusy = true;
    m_services.GetWaitHost().RunWhileWaiting(work, [this](uint32_t) {
        m_relay.Deliver();
        ShowWaiting();
    });
    m_relay.Deliver();
    m_bBusy = false;
    m_bStoppable = false;
}

// --- The tester's clicks -----------------------------------------------------------------------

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
        if (id == m_btnStart[row]) {
            switch (StationSession::KindOf(row)) {
            case StationSession::RowKind::TesterAlone: OnStartJumpersAndPower(); break;
            case StationSession::RowKind::BatchFile: OnStartBatchFile(row); break;
            case StationSession::RowKind::BoardTest: RunBoardTest(row, 0, name); break;
            }
            return;
        }
        if (id == m_chkPass[row]) {
            SetPassVerdict(row, name);
            if (row == FINAL_ROW) m_dialog.Enable(m_btnReport, true);
            return;
        }
        if (id == m_chkFail[row]) {
            SetFailVerdict(row, name);
            return;
        }
        if (id == m_chkUser[row]) {
            // The click only toggles the box, and the session keeps what the box shows.
            RowMarks marks = m_session.Marks(row);
            marks.user = m_dialog.IsChecked(id);
            m_session.SetMarks(row, marks);
            return;
        }
    }
}

bool CBoardTestDlg::RunBoardTest(int row, int count, const std::string& name)
{
    m_dialog.Enable(m_chkPass[row], false);
    m_dialog.Enable(m_chkFail[row], false);
    // The link waits on a worker, the panel keeps painting; nothing else starts meanwhile.
    RowOutcome outcome;
    Await([&] { outcome = m_session.RunBoardTest(row, count, name); });

    if (outcome.replyAwaited)
        for (int r = FIRST_SHOWN_ROW; r <= LAST_SHOWN_ROW; ++r)
            m_dialog.Enable(m_btnStart[r], true);
    switch (outcome.end) {
    case RowEnd::Passed: AfterPass(row); break;
    case RowEnd::TesterDecides: OpenToTester(row); break;
    case RowEnd::HeartbeatInvalid:
    case RowEnd::NoHeartbeat:
    case RowEnd::ReplyInvalid:
    case RowEnd::NoReply:
    case RowEnd::LineNeverQuiet:
    case RowEnd::Failed: m_dialog.Enable(m_btnReport, true); break;
    case RowEnd::Skipped:
    case RowEnd::NotStarted:
    case RowEnd::Undecided: break;
    }
    return outcome.judged;
}

void CBoardTestDlg::OnStartJumpersAndPower()
{
    m_session.StartTesterRow(0);
    OpenToTester(0);
}

void CBoardTestDlg::OnStartBatchFile(int row)
{
    Await([&] { m_session.RunBatchFileRow(row); });
    OpenToTester(row);
}

void CBoardTestDlg::OpenToTester(int row)
{
    m_dialog.Enable(m_chkPass[row], true);
    m_dialog.Enable(m_chkFail[row], true);
}

void CBoardTestDlg::SetPassVerdict(int row, const std::string& name)
{
    m_session.SetPassVerdict(row, name);
    AfterPass(row);
}

void CBoardTestDlg::AfterPass(int row)
{
    // Decided before the next row's start button is enabled, so a verdict on row 9 does not
    // count the button of row 10 that it is about to enable.
    m_dialog.Enable(m_btnReport, AnyFailChecked() || m_dialog.IsEnabled(m_btnStart[FINAL_ROW]));
    if (row < FINAL_ROW) m_dialog.Enable(m_btnStart[row + 1], true);
}

void CBoardTestDlg::SetFailVerdict(int row, const std::string& name)
{
    m_session.SetFailVerdict(row, name);
    if (row < FINAL_ROW) m_dialog.Enable(m_btnStart[row + 1], true);
    m_dialog.Enable(m_btnReport, true);
}

bool CBoardTestDlg::AnyFailChecked() const { return m_session.AnyFailed(); }

TestVerdict CBoardTestDlg::Verdict(int row) const { return m_session.Verdict(row); }

void CBoardTestDlg::ShowStatus(const std::string& text)
{
    m_strStatus = text;
    m_dialog.SetText(m_txtStatus, m_strStatus);
    m_dialog.Refresh();
}

// --- The report and the end of the session -----------------------------------------------------

void CBoardTestDlg::OnGenerateReport()
{
    CTestInfoDlg info(m_services.GetHost());
    info.m_strTester = m_session.Tester();
    info.m_strBoardNumber = m_session.BoardNumber();
    if (info.DoModal(&m_dialog) != ui::ID_OK) return;  // back to the panel, nothing written
    m_session.SetTester(info.m_strTester);
    m_session.SetBoardNumber(info.m_strBoardNumber);

    // The files and the results database are worked off the window's thread: the window
    // paints, and the records' wait (bounded, and stopped by Escape) shows in the status line.
    const platform::LocalTime now = m_clock.Now();
    WrittenReport report;
    Await([&] {
        report = m_session.WriteReport(now);
        // Signature, results database or spool; its outcome goes to the status line.
        if (report.written) m_session.RecordReport(report);
    });
    if (!report.written) {
        // The panel stays with every verdict, so the report can be written again.
        m_services.GetHost().MessageBox(
            report.problem + "\nThe test results are still in the panel.", "Report Error");
        return;
    }
    // The station ends with the panel: the tester learns where the report went, and what
    // became of its record, first.
    m_services.GetHost().MessageBox("The report was written to\n" + ShownPath(report.fileName) +
                                        "\n" + m_strStatus,
                                    "Report Written");
    m_dialog.EndDialog(ui::ID_OK);
}

void CBoardTestDlg::SendWaitingRecords()
{
    Await([this] { m_session.SendWaitingRecords(); });
}

bool CBoardTestDlg::HasUnreportedVerdicts() const
{
    return !m_session.Reported() && m_session.HasVerdicts();
}

void CBoardTestDlg::OnCancel()
{
    if (m_bStoppable) {
        // The wait ends at the link's next read, within one read time-out.
        m_session.RequestStop();
        return;
    }
    if (m_bBusy) return;
    EndSession();
}

void CBoardTestDlg::EndSession()
{
    if (m_bBusy) return;
    if (HasUnreportedVerdicts() && !TesterEndsSession(m_services.GetHost(), &m_dialog)) return;
    m_dialog.EndDialog(ui::ID_CANCEL);
}
