// The Test Information dialog: template and the checks on OK.
#include "station/panel/TestInfoDlg.h"

#include "station/engine/Report.h"

namespace {

constexpr const char kCaption[] = "Test Information";

bool Blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// Both details go into the report and its name: neither may be left out.
std::string MissingDetails(const std::string& tester, const std::string& board)
{
    if (Blank(tester) && Blank(board)) return "Enter the tester's initials and the board number.";
    if (Blank(tester)) return "Enter the tester's initials.";
    if (Blank(board)) return "Enter the board number.";
    return std::string();
}

}  // namespace

ui::DialogTemplate TestInfoTemplate()
{
    ui::DialogTemplate t;
    t.id = IDD_TEST_INFO;
    t.caption = kCaption;
    t.width = 186;
    t.height = 74;
    t.fontName = "MS Sans Serif";
    t.fontPoints = 8;
    t.controls.push_back(
        ui::MakeControl(ui::ID_STATIC, ui::Kind::Label, "Tester's Initials", {7, 10, 60, 9}));
    t.controls.push_back(
        ui::MakeControl(IDC_TESTER_INITIALS, ui::Kind::EditBox, "", {72, 8, 107, 13}));
    t.controls.push_back(
        ui::MakeControl(ui::ID_STATIC, ui::Kind::Label, "Board Number", {7, 29, 60, 9}));
    t.controls.push_back(
        ui::MakeControl(IDC_BOARD_NUMBER, ui::Kind::EditBox, "", {72, 27, 107, 13}));
    t.controls.push_back(ui::MakeControl(ui::ID_OK, ui::Kind::PushButton, "OK", {72, 51, 50, 14},
                                         ui::STYLE_DEFAULT_BUTTON));
    t.controls.push_back(
        ui::MakeControl(ui::ID_CANCEL, ui::Kind::PushButton, "Cancel", {129, 51, 50, 14}));
    return t;
}

CTestInfoDlg::CTestInfoDlg(ui::DialogHost& host) : m_dialog(TestInfoTemplate()), m_host(host)
{
    m_dialog.onClicked = [this](int id) {
        if (id == ui::ID_OK)
            OnOK();
        else if (id == ui::ID_CANCEL)
            m_dialog.EndDialog(ui::ID_CANCEL);
    };
    m_dialog.onOk = [this] { OnOK(); };
}

int CTestInfoDlg::DoModal(ui::DialogModel* owner)
{
    m_dialog.ResetEnd();
    m_dialog.SetText(IDC_TESTER_INITIALS, m_strTester);
    m_dialog.SetText(IDC_BOARD_NUMBER, m_strBoardNumber);
    return m_host.RunModal(m_dialog, owner);
}

void CTestInfoDlg::OnOK()
{
    const std::string tester = m_dialog.GetText(IDC_TESTER_INITIALS);
    const std::string board = m_dialog.GetText(IDC_BOARD_NUMBER);
    std::string problem = MissingDetails(tester, board);
    if (problem.empty()) problem = TesterInitialsProblem(tester);
    if (problem.empty()) problem = BoardNumberProblem(board);
    if (!problem.empty()) {
        m_host.MessageBox(problem, kCaption);
        return;
    }
    m_strTester = tester;
    m_strBoardNumber = board;
    m_dialog.EndDialog(ui::ID_OK);
}
