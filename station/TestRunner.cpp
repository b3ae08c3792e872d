// Board-run tests: start the test over the link, judge the reply, set the row and the status.
#include <cstdio>

#include "station/BoardTestDlg.h"
#include "station/TestOutcome.h"

namespace {

// Board status codes (reply word 1) and the error code (word 2) that leaves the verdict to
// the tester.
constexpr int32_t STATUS_COMPLETED = 0;
constexpr int32_t STATUS_FAILED = 1;
constexpr int32_t STATUS_SKIPPED = 2;
constexpr int32_t ERROR_NONE = 0;
constexpr int32_t ERROR_OPERATOR_DECIDES = 0x10;

constexpr int kDataWordsInRecord = BOARD_REPLY_WORDS - REPLY_FIRST_DATA;

char SwitchCharacter(int32_t word)
{
    return static_cast<char>((48 + (static_cast<uint32_t>(word) & 0xFFu)) & 0xFFu);
}

// Appends up to `count` switch characters from data word `from` on, comma-separated, never
// past the record. Gives the index after the last one taken.
int AppendSwitches(std::string& out, const BoardReply& reply, int from, int32_t count)
{
    int index = from;
    for (int32_t k = 0; k < count && index < kDataWordsInRecord; ++k, ++index) {
        if (k > 0) out += ',';
        out += SwitchCharacter(reply.words[REPLY_FIRST_DATA + index]);
    }
    return index;
}

}  // namespace

std::string StatusCodeFailedText(const std::string& name, int32_t status, int32_t error)
{
    char codes[64];
    std::snprintf(codes, sizeof codes, " FAILED: Status Code: %02x, Error Code: %02x",
                  static_cast<unsigned>(status), static_cast<unsigned>(error));
    return name + codes;
}

std::string SwitchListSuffix(const BoardReply& reply)
{
    auto data = [&reply](int i) { return reply.words[REPLY_FIRST_DATA + i]; };
    std::string out = ". INFO: ON=";
    const int32_t on = data(0);
    const int offCountIndex = AppendSwitches(out, reply, 1, on);
    out += ".OFF=";
    // When the on list already reaches the end of the record, there is no off count to read.
    if (offCountIndex < kDataWordsInRecord)
        AppendSwitches(out, reply, offCountIndex + 1, data(offCountIndex));
    out += '.';
    return out;
}

bool CBoardTestDlg::RunBoardTest(int row, int count, const std::string& name)
{
    ui::DialogModel& d = m_dialog;
    d.SetCheck(m_chkFail[row], false);
    d.SetCheck(m_chkPass[row], false);
    d.SetCheck(m_chkUser[row], false);
    d.Enable(m_chkPass[row], false);
    d.Enable(m_chkFail[row], false);

    auto fail = [&](const char* suffix) {
        d.SetCheck(m_chkFail[row], true);
        d.Enable(m_btnReport, true);
        ShowStatus(name + suffix);
        return false;
    };

    const int code = row - 1;
    // The link waits on a worker, the panel keeps painting; nothing else starts meanwhile.
    LinkResult heartbeat = LINK_NO_RESPONSE;
    Await([&] { heartbeat = m_app.SendCommand(code, count, m_params); });
    switch (heartbeat) {
    case LINK_INVALID: return fail(" FAILED: Invalid Initial (Heartbeat) Response Received");
    case LINK_NO_RESPONSE: return fail(" FAILED: No Initial (Heartbeat) Response Received");
    case LINK_OK: break;
    }

    // No second run may start while the board works; the text is painted before the wait,
    // which the tester may stop (the reply then counts as never come).
    for (int r = 0; r < TEST_ROW_COUNT; ++r) d.Enable(m_btnStart[r], false);
    const std::string started = name + " EXECUTING...";
    ShowStatus(started);
    LinkResult reply = LINK_NO_RESPONSE;
    Await([&] { reply = m_app.ReadReply(code, m_lastReply); }, started);

    for (int r = FIRST_SHOWN_ROW; r <= LAST_SHOWN_ROW; ++r) d.Enable(m_btnStart[r], true);

    if (reply == LINK_INVALID) return fail(" FAILED: Invalid Response Received");
    if (reply == LINK_NO_RESPONSE) return fail(" FAILED: No Response Received");

    const int32_t status = m_lastReply.words[REPLY_STATUS];
    const int32_t error = m_lastReply.words[REPLY_ERROR];
    if (status == STATUS_COMPLETED && error == ERROR_NONE) {
        SetPassVerdict(row, name);
    } else if (status == STATUS_COMPLETED && error == ERROR_OPERATOR_DECIDES) {
        d.SetCheck(m_chkUser[row], true);
        d.Enable(m_chkPass[row], true);
        d.Enable(m_chkFail[row], true);
        ShowStatus(name + " INCOMPLETE: Final test status determined by operator");
    } else if (status == STATUS_COMPLETED || status == STATUS_FAILED) {
        d.SetCheck(m_chkFail[row], true);
        d.Enable(m_btnReport, true);
        ShowStatus(StatusCodeFailedText(name, status, error));
    } else if (status == STATUS_SKIPPED) {
        ShowStatus(name + " SKIPPED: No additional status available");
    }
    // Any other status: no verdict, the status line keeps the started text.

    const int32_t dataCount = m_lastReply.words[REPLY_DATA_COUNT];
    if (row == SWITCHES_ROW && dataCount >= 1 && dataCount <= 15)
        ShowStatus(m_strStatus + SwitchListSuffix(m_lastReply));
    return true;
}
