// Judging a board test: what the link gave (heartbeat, reply, the reply's words) in, the row's
// outcome, the mark it sets and the status text out. Pure functions; the session applies them.
#pragma once

#include <cstdint>
#include <string>

#include "station/engine/BoardTestLink.h"
#include "station/engine/RowMarks.h"

// How a run of a row ended.
enum class RowEnd {
    HeartbeatInvalid,  // the heartbeat byte was not "+"
    NoHeartbeat,       // no heartbeat byte within one read time-out
    ReplyInvalid,      // the reply was not acceptable
    NoReply,           // no reply, a reply cut off by silence, or the wait stopped
    Passed,            // status 0, error 0
    TesterDecides,     // status 0, error 16, and every tester-judged row once started
    Failed,            // status 1, or status 0 with another error code
    Skipped,           // status 2
    Undecided,         // any other status: no verdict, the started text stays
    NotStarted,        // the wait for a quiet line was stopped: no command was sent
    LineNeverQuiet,    // the line never fell quiet after an abandoned exchange
};

struct Judgement {
    RowEnd end = RowEnd::Undecided;
    RowMark mark = RowMark::None;  // the box the outcome checks (the run cleared all three)
    std::string text;              // the status text the run ends with
    bool judged = false;           // a reply was read and judged
};

// name + " EXECUTING...": shown while the board works or a batch file runs.
std::string StartedText(const std::string& name);
// name + " INCOMPLETE: Final test status determined by operator"
std::string TesterDecidesText(const std::string& name);
// The texts of the tester's verdicts; byTester: the row's User mark is set.
std::string PassText(const std::string& name, bool byTester);
std::string FailText(const std::string& name);  // only shown when the User mark is set

// Shown while the station waits for the line to fall quiet before it sends the command.
std::string QuietWaitText(const std::string& name);

// "%s FAILED: Status Code: %02x, Error Code: %02x"
std::string StatusCodeFailedText(const std::string& name, int32_t status, int32_t error);

// ". INFO: ON=<on switches>.OFF=<off switches>." from the data words of a Switches reply:
// d[0] switches on, listed next, then the count of switches off and their list. Each switch
// is one character, '0' + its number; one that is not printable ASCII (a control character,
// DEL, a byte above 0x7E) is written as \xHH, so no byte the board chose reaches a screen, a
// terminal or a record raw. The counts come from the board and are not checked against the
// data count; the lists stop where the record's 20 words end.
std::string SwitchListSuffix(const BoardReply& reply);

// The outcome of a board test of row under the name: the heartbeat's result, and when that
// was LINK_OK the reply's result and the record it left. The Switches row appends the switch
// list when the reply carries 1 to 15 data words.
Judgement JudgeBoardTest(int row, const std::string& name, LinkResult heartbeat, LinkResult reply,
                         const BoardReply& words);

// The outcome of a run whose command was never sent because the line did not fall quiet
// (quiet is not QuietResult::Quiet): stopped by the tester, nothing is marked; a line that
// never fell quiet fails the row.
Judgement JudgeUnquietLine(const std::string& name, QuietResult quiet);
