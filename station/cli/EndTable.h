// The table benchmate-cli prints at the end: one line per run of a row, with the row, the test
// name, the outcome text and how long the run took.
#pragma once

#include <string>
#include <vector>

#include "station/engine/RowActivity.h"

std::string EndTable(const std::vector<RowRun>& runs);
