// The test panel: eleven rows of start button, Pass/User/Fail boxes and instruction text, the
// report button and the status line, on the control model. It is a view of the station's
// session (station/engine/StationSession.h): the check boxes show the session's marks and the
// tester's clicks set them; the status line shows the session's texts; the report and the
// record read the session. What the panel decides itself is which controls are shown and
// enabled, and when the tester is asked.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/DialogModel.h"
#include "station/engine/EventRelay.h"
#include "station/engine/SessionEvents.h"
#include "station/engine/StationSession.h"
#include "station/engine/TestList.h"
#include "station/panel/PanelServices.h"
#include "station/panel/PanelTemplate.h"

class CBoardTestDlg : private SessionEvents {
public:
    explicit CBoardTestDlg(PanelServices& services,
                           platform::Clock& clock = platform::SystemClock());
    ~CBoardTestDlg() override;
    CBoardTestDlg(const CBoardTestDlg&) = delete;
    CBoardTestDlg& operator=(const CBoardTestDlg&) = delete;

    // OnInitDialog, then the modal run through the application's dialog host; gives its result.
    int DoModal();

    // Hides rows 0, 1 and 7 to 10 and the report button, disables the boxes of rows 2 to 6
    // (with m_bFullSetup: every row and the report button stay shown). Returns true.
    bool OnInitDialog();

    // Runs the board test of row (code row - 1) in the session and sets the row's boxes and
    // the panel's buttons by its outcome. True when a reply was read and judged.
    bool RunBoardTest(int row, int count, const std::string& name);

    void SetPassVerdict(int row, const std::string& name);
    void SetFailVerdict(int row, const std::string& name);
    // Whether the Fail mark of any row is set.
    bool AnyFailChecked() const;
    // The row's verdict in the session.
    TestVerdict Verdict(int row) const;

    // Test Information, the report, its name shown, then the panel ends.
    void OnGenerateReport();
    // Sends records still waiting in the spool; says so in the status line.
    void SendWaitingRecords();

    // Start handlers of the tester-judged rows.
    void OnStartJumpersAndPower();   // row 0
    void OnStartBatchFile(int row);  // rows 1 and 10

    // Sets m_strStatus and shows it in the status line at once.
    void ShowStatus(const std::string& text);

    // Escape, the close box and File Quit: ends the panel with the cancel result, after asking
    // when some row has a verdict that no report holds. While a reply is awaited, Escape and
    // the close box stop the wait instead, and nothing else the tester does is taken.
    void EndSession();
    bool HasUnreportedVerdicts() const;
    // While a wait runs: whether the tester may stop it, and whether input is taken at all.
    bool Waiting() const { return m_bStoppable; }
    bool Busy() const { return m_bBusy; }

    StationSession& Session() { return m_session; }
    const StationSession& Session() const { return m_session; }
    ui::DialogModel& Model() { return m_dialog; }
    const ui::DialogModel& Model() const { return m_dialog; }

    // --- Members -------------------------------------------------------------------------------
    ui::DialogModel m_dialog;  // the window's controls (menu bar included)
    std::string m_strStatus;   // the text last put into the status line
    // Control binding, by row.
    int m_txtInstruction[TEST_ROW_COUNT];
    int m_btnStart[TEST_ROW_COUNT];
    int m_chkPass[TEST_ROW_COUNT];
    int m_chkUser[TEST_ROW_COUNT];
    int m_chkFail[TEST_ROW_COUNT];
    int m_txtStatus = IDC_STATUS;
    int m_btnReport = IDC_REPORT;
    std::string m_hIcon = ART_ICON;
    // Full set-up: OnInitDialog leaves all eleven rows and the report button shown.
    bool m_bFullSetup = false;

private:
    // The session's reports, on the window's thread (EventRelay passes on a worker's).
    void OnStatus(const std::string& text) override;
    void OnMarks(int row, const RowMarks& marks) override;
    void OnWaitBegins(int row, WaitKind kind, const std::string& text, uint32_t limitMs) override;
    void OnWaitEnds(int row) override;

    void OnClicked(int id);
    void OnCancel();
    // Runs session work on the application's wait host with all input held off; the
    // session's reports reach the panel meanwhile.
    void Await(const std::function<void()>& work);
    // While a wait runs: its text, the elapsed time and the gesture that stops it.
    void ShowWaiting();
    // After a pass verdict: the report button by the Fail marks and row 10, the next row's
    // start button.
    void AfterPass(int row);
    // After an outcome that leaves the verdict to the tester: the row's Pass and Fail boxes.
    void OpenToTester(int row);

    PanelServices& m_services;
    StationSession& m_session;
    platform::Clock& m_clock;
    EventRelay m_relay;

    bool m_bBusy = false;
    bool m_bStoppable = false;
    std::string m_waitText;
    std::chrono::steady_clock::time_point m_waitStart;
};
