// "Test Information": the tester's initials and the board number, asked for before the report
// is written. OK takes them once both are fit for the report; Cancel leaves them as they were.
#pragma once

#include <string>

#include "platform/ui/DialogHost.h"
#include "platform/ui/DialogModel.h"

constexpr int IDD_TEST_INFO = 141;
constexpr int IDC_TESTER_INITIALS = 1023;
constexpr int IDC_BOARD_NUMBER = 1024;

ui::DialogTemplate TestInfoTemplate();

class CTestInfoDlg {
public:
    explicit CTestInfoDlg(ui::DialogHost& host);

    // Puts m_strTester and m_strBoardNumber into the fields and runs the dialog modally (owner
    // may be null). ui::ID_OK: both members hold what the tester entered. ui::ID_CANCEL: both
    // are unchanged.
    int DoModal(ui::DialogModel* owner);

    // OK or Enter: a missing (empty or blank) field, or a board number or initials that
    // cannot go into the report, are refused with a message, and the dialog stays open.
    void OnOK();

    ui::DialogModel& Model() { return m_dialog; }

    ui::DialogModel m_dialog;
    std::string m_strTester;
    std::string m_strBoardNumber;

private:
    ui::DialogHost& m_host;
};
