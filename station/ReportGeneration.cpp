// The report button: asks for the tester's details, writes the dated report of every row's
// verdict into the current directory and ends the panel. A report that cannot be written is
// reported to the tester and the panel stays, so no verdict is lost.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BoardTestDlg.h"
#include "Report.h"
#include "TestInfoDlg.h"

namespace {

// Creates (or empties) the file and writes text into it. False with *reason when the file
// cannot be created, written or closed; a file that was created but not completed is removed.
bool WriteWholeFile(const std::string& name, const std::string& text, std::string* reason)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *reason = std::string("it could not be created (") + std::strerror(errno) + ")";
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *reason = std::string("writing it failed (") +
                      (n < 0 ? std::strerror(errno) : "nothing written") + ")";
            ::close(fd);
            ::unlink(name.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        *reason = std::string("closing it failed (") + std::strerror(errno) + ")";
        ::unlink(name.c_str());
        return false;
    }
    return true;
}

}  // namespace

void CBoardTestDlg::OnGenerateReport()
{
    CTestInfoDlg info(m_app.GetHost());
    info.m_strTester = m_app.m_strTester;
    info.m_strBoardNumber = m_app.m_strBoardNumber;
    if (info.DoModal(&m_dialog) != ui::ID_OK) return;  // back to the panel, nothing written
    m_app.m_strTester = info.m_strTester;
    m_app.m_strBoardNumber = info.m_strBoardNumber;

    const std::string dateTime = ReportDateTimeText(m_clock.Now());
    const std::string fileName = ReportFileName(m_app.m_strBoardNumber, dateTime);
    const uint16_t authentication =
        ReportAuthentication(fileName, ReadReportMultiplier(STATION_SETTINGS_FILE));

    TestVerdict verdicts[TEST_ROW_COUNT];
    for (int row = 0; row < TEST_ROW_COUNT; ++row) verdicts[row] = Verdict(row);
    const std::string text =
        ReportText(m_app.m_strBoardNumber, m_app.m_strTester, dateTime, verdicts, authentication);

    std::string reason;
    if (!WriteWholeFile(fileName, text, &reason)) {
        m_app.GetHost().MessageBox("The report file " + fileName + " was not written: " + reason +
                                       ".\nThe test results are still in the panel.",
                                   "Report Error");
        return;
    }
    RecordReport(fileName, dateTime, text);
    m_dialog.EndDialog(ui::ID_OK);
}
