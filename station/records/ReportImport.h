// Old report files into the results store: the fifteen lines give board, tester, date and
// every row's verdict; nothing else was kept then. Such a record is marked imported and
// carries no signature. Its id comes from the report's name and text, so importing the same
// file again adds nothing.
#pragma once

#include <string>
#include <vector>

#include "station/records/SessionRecord.h"

// testNames: the station's test list, row by row (the report has one outcome line per row).
// False with *reason when the file cannot be read or is not a report.
bool ImportReportFile(const std::string& path, const std::string& station,
                      const std::vector<std::string>& testNames, SessionRecord* record,
                      std::string* reason);
