// The report button: asks for the tester's details, writes the dated report of every row's
// verdict into the current directory, shows where it went and ends the panel. A report that
// cannot be written is reported to the tester and the panel stays, so no verdict is lost.
#include <unistd.h>

#include <climits>

#include "platform/NewFile.h"
#include "station/BoardTestDlg.h"
#include "station/Report.h"
#include "station/TestInfoDlg.h"

namespace {

// Where the report lands, for the tester: the file name in the current directory.
std::string ShownPath(const std::string& fileName)
{
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return fileName;
    const std::string dir = cwd;
    return dir == "/" ? "/" + fileName : dir + "/" + fileName;
}

}  // namespace

std::string CBoardTestDlg::WriteReport()
{
    const std::string dateTime = ReportDateTimeText(m_clock.Now());
    const std::string fileName = ReportFileName(m_app.m_strBoardNumber, dateTime);
    const uint16_t authentication =
        ReportAuthentication(fileName, ReadReportMultiplier(STATION_SETTINGS_FILE));

    TestVerdict verdicts[TEST_ROW_COUNT];
    for (int row = 0; row < TEST_ROW_COUNT; ++row) verdicts[row] = Verdict(row);
    const std::string text =
        ReportText(m_app.m_strBoardNumber, m_app.m_strTester, dateTime, verdicts, authentication);

    // A new file takes the name: whatever lies there (an older report, a link) is replaced,
    // never written through.
    std::string reason;
    if (!platform::WriteNewFile(fileName, text, std::nullopt, &reason)) {
        m_app.GetHost().MessageBox("The report file " + fileName + " was not written: " + reason +
                                       ".\nThe test results are still in the panel.",
                                   "Report Error");
        return std::string();
    }
    // Signature, results database or spool; its outcome goes to the status line.
    RecordReport(fileName, dateTime, text);
    return fileName;
}

void CBoardTestDlg::OnGenerateReport()
{
    CTestInfoDlg info(m_app.GetHost());
    info.m_strTester = m_app.m_strTester;
    info.m_strBoardNumber = m_app.m_strBoardNumber;
    if (info.DoModal(&m_dialog) != ui::ID_OK) return;  // back to the panel, nothing written
    m_app.m_strTester = info.m_strTester;
    m_app.m_strBoardNumber = info.m_strBoardNumber;

    const std::string path = WriteReport();
    if (path.empty()) return;
    m_bReported = true;
    // The station ends with the panel: the tester learns where the report went, and what
    // became of its record, first.
    m_app.GetHost().MessageBox("The report was written to\n" + ShownPath(path) + "\n" + m_strStatus,
                               "Report Written");
    m_dialog.EndDialog(ui::ID_OK);
}
