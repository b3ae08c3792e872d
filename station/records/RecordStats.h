// Figures for the people who run the line. First-pass yield: of the boards whose first
// recorded session ran a test, the share that passed it there; per day, the share of boards
// first tested that day whose first session passed as a whole. Failures by reason: every
// FAILED row, counted by test and by the reason the station showed.
#pragma once

#include <string>
#include <vector>

#include "station/records/SessionRecord.h"

std::string StatsText(const std::vector<SessionRecord>& records);

// passed of total as a percentage with one decimal ("66.7"; "0.0" of none), as stats shows it.
std::string YieldPercent(long long passed, long long total);

// The reason of a FAILED row: its shown text after "FAILED: " ("SRAM Test FAILED: No Response
// Received" -> "No Response Received"), else the whole text.
std::string FailureReason(const std::string& shownText);
