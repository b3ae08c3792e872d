// Records for other systems: CSV (one line a row, for spreadsheets) and JUnit XML (one test
// case a row, for CI dashboards). JSON is RecordsToJson (RecordJson.h).
#pragma once

#include <string>
#include <vector>

#include "station/records/SessionRecord.h"

// Header line, then one line per row of every record; fields quoted where needed (RFC 4180).
std::string RecordsToCsv(const std::vector<SessionRecord>& records);

// <testsuites> with one <testsuite> per record and one <testcase> per row: FAILED rows carry
// <failure>, SKIPPED and INCOMPLETE rows <skipped>.
std::string RecordsToJunit(const std::vector<SessionRecord>& records);
