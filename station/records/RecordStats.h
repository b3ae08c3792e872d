// Figures for the people who run the line. First-pass yield: of the boards whose first
// recorded session ran a test, the share that passed it there; per day, the share of boards
// first tested that day whose first session passed as a whole. Failures by reason: every
// FAILED row, counted by test and by the reason the station showed.
#pragma once

#include <string>
#include <vector>

#include "station/records/SessionRecord.h"

std::string StatsText(const std::vector<SessionRecord>& records);
