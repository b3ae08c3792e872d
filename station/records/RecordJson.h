// Session records as JSON: the spool's files and the json export share this form.
#pragma once

#include <string>
#include <vector>

#include "station/records/SessionRecord.h"

// One record as a JSON object (rows included); indent < 0: on one line.
std::string RecordToJson(const SessionRecord& record, int indent = -1);

// Records as a JSON array.
std::string RecordsToJson(const std::vector<SessionRecord>& records, int indent = 2);

// Reads one record back from RecordToJson's text. False with *error when it is not one.
bool RecordFromJson(const std::string& text, SessionRecord* record, std::string* error);
