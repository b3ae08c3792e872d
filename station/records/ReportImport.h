// Report files into the results store: the fifteen lines give board, tester, date and every
// row's verdict; nothing else was kept then. Such a record is marked imported and carries the
// report's signature when it had one that matched. Its id comes from the report's name and
// text, so importing the same file again adds nothing.
#pragma once

#include <string>
#include <vector>

#include "station/records/SessionRecord.h"

// The record of a report already checked as genuine (ReportCheck.h): its file name (no
// folder), its text and its matching signature (empty: none); testNames: the station's test
// list, row by row (the report has one outcome line per row). False with *reason when the
// text is not such a report.
bool RecordFromReport(const std::string& name, const std::string& text,
                      const std::string& signature, const std::string& station,
                      const std::vector<std::string>& testNames, SessionRecord* record,
                      std::string* reason);
