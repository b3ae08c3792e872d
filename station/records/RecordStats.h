// Figures for the people who run the line. First-pass yield: of the boards whose first
// recorded session ran a test, the share that passed it there; per day, the share of boards
// first tested that day whose first session passed as a whole. Failures by reason: every
// FAILED row, counted by test and by the reason the station showed.
//
// A board's first session is its earliest of all records, whatever part of them is counted:
// in a period, the re-test of a board first tested before it is no first pass. `stats` and
// the dashboard count by this one rule.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "station/records/SessionRecord.h"

// Whether session (testedAt, id) comes before (otherTestedAt, otherId) in the order a board's
// first session is taken in: by date and time, and of two in the same second the smaller id.
bool TestedEarlier(const std::string& testedAt, const std::string& id,
                   const std::string& otherTestedAt, const std::string& otherId);

struct SessionKey {
    std::string id, board, testedAt;
};
// The ids of the sessions that are their board's first among these.
std::unordered_set<std::string> FirstSessions(const std::vector<SessionKey>& sessions);
std::unordered_set<std::string> FirstSessions(const std::vector<SessionRecord>& records);

// The figures of these records (all of them, or a period's, a station's, ...), in which a
// session is its board's first when firstSessions (of all records) holds its id.
std::string StatsText(const std::vector<SessionRecord>& records,
                      const std::unordered_set<std::string>& firstSessions);

// passed of total as a percentage with one decimal ("66.7"; "0.0" of none), as stats shows it.
std::string YieldPercent(long long passed, long long total);

// The reason of a FAILED row: its shown text after "FAILED: " ("SRAM Test FAILED: No Response
// Received" -> "No Response Received"), else the whole text.
std::string FailureReason(const std::string& shownText);
