// The test panel: eleven rows of start button, Pass/User/Fail boxes and instruction text, the
// report button and the status line, on the control model. Verdicts exist only as the state of
// the check boxes. Board-run tests: TestRunner.cpp; handlers and verdicts: BoardTestDlg.cpp;
// the report: ReportGeneration.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Clock.h"
#include "platform/ui/DialogModel.h"
#include "station/BoardTestApp.h"
#include "station/PanelTemplate.h"
#include "station/TestList.h"

// What the station saw on one row, for the session record: the last status text it showed,
// the reply it judged (if any) and how long its last run took. Kept by the click handler.
struct RowActivity {
    bool replied = false;  // a board reply was read and judged
    BoardReply reply;
    std::string shownText;
    int64_t durationMs = 0;
};

class CBoardTestDlg {
public:
    explicit CBoardTestDlg(CBoardTestApp& app, platform::Clock& clock = platform::SystemClock());

    // OnInitDialog, then the modal run through the application's dialog host; gives its result.
    int DoModal();

    // Hides rows 0, 1 and 7 to 10 and the report button, disables the boxes of rows 2 to 6
    // (with m_bFullSetup: every row and the report button stay shown). Returns true.
    bool OnInitDialog();

    // Runs the board test of row (code row - 1), judges the reply, sets the row's boxes and
    // the status line. True when a reply was read and judged.
    bool RunBoardTest(int row, int count, const std::string& name);

    void SetPassVerdict(int row, const std::string& name);
    void SetFailVerdict(int row, const std::string& name);
    // Whether the Fail box of any row is checked.
    bool AnyFailChecked() const;
    // The row's verdict from its boxes: Pass, Fail, User, in that order of precedence.
    TestVerdict Verdict(int row) const;

    // Test Information, the report, its name shown, then the panel ends (ReportGeneration.cpp).
    void OnGenerateReport();
    // Writes the dated report of every row's verdict into the current directory; gives its
    // file name, or empty (the tester has been told why) when it could not be written.
    std::string WriteReport();

    // The session record of a written report: signature, results database or spool, and a
    // word in the status line (ReportRecording.cpp).
    void RecordReport(const std::string& fileName, const std::string& dateTime,
                      const std::string& text);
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

    CBoardTestApp& App() { return m_app; }
    ui::DialogModel& Model() { return m_dialog; }
    const ui::DialogModel& Model() const { return m_dialog; }

    // --- Members -------------------------------------------------------------------------------
    ui::DialogModel m_dialog;                    // the window's controls (menu bar included)
    BoardReply m_lastReply;                      // the panel's copy of the latest reply
    std::string m_strStatus;                     // the text last put into the status line
    uint32_t m_params[MAX_COMMAND_PARAMS] = {};  // parameter words; every caller passes 0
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
    // A report of this panel's verdicts has been written.
    bool m_bReported = false;
    RowActivity m_rowActivity[TEST_ROW_COUNT];  // read by the session record

private:
    void OnClicked(int id);
    void OnCancel();
    // Runs work on the application's wait host with all input held off. With a text, the
    // tester may stop the wait: the status line shows text, the elapsed time and the gesture,
    // and afterwards text alone again.
    void Await(const std::function<void()>& work, const std::string& text = std::string());
    // The fixed wait after a batch file, cut short when the tester stops it.
    void BatchWait();

    bool m_bBusy = false;
    bool m_bStoppable = false;

    CBoardTestApp& m_app;
    platform::Clock& m_clock;
};
