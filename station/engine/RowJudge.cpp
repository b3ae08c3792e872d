// Judging a board test's reply: the outcome, the mark and the status text of the row.
#include "station/engine/RowJudge.h"

#include <cstdio>

#include "station/engine/TestList.h"

namespace {

// Board status codes (reply word 1) and the error code (word 2) that leaves the verdict to
// the tester.
constexpr int32_t STATUS_COMPLETED = 0;
constexpr int32_t STATUS_FAILED = 1;
constexpr int32_t STATUS_SKIPPED = 2;
constexpr int32_t ERROR_NONE = 0;
constexpr int32_t ERROR_OPERATOR_DECIDES = 0x10;

constexpr int kDataWordsInRecord = BOARD_REPLY_WORDS - REPLY_FIRST_DATA;

// '0' + the word's low byte, modulo 256; escaped when it is no printable ASCII character.
std::string SwitchCharacter(int32_t word)
{
    const unsigned c = (48 + (static_cast<uint32_t>(word) & 0xFFu)) & 0xFFu;
    if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    return escaped;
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

std::string StartedText(const std::string& name) { return name + " EXECUTING..."; }

std::string QuietWaitText(const std::string& name)
{
    return name + " WAITING for a quiet line: the board may still answer an abandoned exchange";
}

std::string TesterDecidesText(const std::string& name)
{
    return name + " INCOMPLETE: Final test status determined by operator";
}

std::string PassText(const std::string& name, bool byTester)
{
    return name + (byTester ? " PASSED: Result determined by operator" : " PASSED.");
}

std::string FailText(const std::string& name)
{
    return name + " FAILED: Result determined by operator";
}

Judgement JudgeBoardTest(int row, const std::string& name, LinkResult heartbeat, LinkResult reply,
                         const BoardReply& words)
{
    Judgement j;
    auto failed = [&](RowEnd end, const char* suffix) {
        j.end = end;
        j.mark = RowMark::Fail;
        j.text = name + suffix;
        return j;
    };
    if (heartbeat == LINK_INVALID)
        return failed(RowEnd::HeartbeatInvalid,
                      " FAILED: Invalid Initial (Heartbeat) Response Received");
    if (heartbeat != LINK_OK)
        return failed(RowEnd::NoHeartbeat, " FAILED: No Initial (Heartbeat) Response Received");
    if (reply == LINK_INVALID)
        return failed(RowEnd::ReplyInvalid, " FAILED: Invalid Response Received");
    if (reply != LINK_OK) return failed(RowEnd::NoReply, " FAILED: No Response Received");

    j.judged = true;
    const int32_t status = words.words[REPLY_STATUS];
    const int32_t error = words.words[REPLY_ERROR];
    if (status == STATUS_COMPLETED && error == ERROR_NONE) {
        // The run cleared the User mark, so the text is the plain one.
        j.end = RowEnd::Passed;
        j.mark = RowMark::Pass;
        j.text = PassText(name, false);
    } else if (status == STATUS_COMPLETED && error == ERROR_OPERATOR_DECIDES) {
        j.end = RowEnd::TesterDecides;
        j.mark = RowMark::User;
        j.text = TesterDecidesText(name);
    } else if (status == STATUS_COMPLETED || status == STATUS_FAILED) {
        j.end = RowEnd::Failed;
        j.mark = RowMark::Fail;
        j.text = StatusCodeFailedText(name, status, error);
    } else if (status == STATUS_SKIPPED) {
        j.end = RowEnd::Skipped;
        j.text = name + " SKIPPED: No additional status available";
    } else {
        // No verdict: the status line keeps the started text.
        j.end = RowEnd::Undecided;
        j.text = StartedText(name);
    }
    const int32_t dataCount = words.words[REPLY_DATA_COUNT];
    if (row == SWITCHES_ROW && dataCount >= 1 && dataCount <= 15) j.text += SwitchListSuffix(words);
    return j;
}

Judgement JudgeUnquietLine(const std::string& name, QuietResult quiet)
{
    Judgement j;
    if (quiet == QuietResult::NeverQuiet) {
        j.end = RowEnd::LineNeverQuiet;
        j.mark = RowMark::Fail;
        j.text = name + " FAILED: the line never fell quiet (the board sends without end)";
    } else {
        j.end = RowEnd::NotStarted;
        j.text = name + " NOT STARTED: the wait for a quiet line was stopped";
    }
    return j;
}
