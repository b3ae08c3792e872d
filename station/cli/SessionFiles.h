// What benchmate-cli writes for other programs: the session as JUnit XML and as JSON, one test
// case (one entry of "rows") per run of a row, in the order run, each with the verdict its row
// had when that run was its latest. Both are the records' own export forms
// (records/RecordExport.h, records/RecordJson.h), so a CI system reads a station's session
// and an export of the records alike. Written through a temporary file and a rename.
#pragma once

#include <string>

#include "station/engine/StationSession.h"
#include "station/records/SessionRecord.h"

// The session as a record whose rows are its runs.
SessionRecord RunsRecord(const StationSession& session, const WrittenReport& report,
                         const std::string& station);

std::string SessionJunit(const SessionRecord& runs);

// The record's JSON with what the session came to: "result" (PASSED when every row run
// passed, else FAILED or INCOMPLETE), "exit_status", "port", "report_written", "recording"
// and the report's verdict of every row ("report_rows").
std::string SessionJson(const SessionRecord& runs, const StationSession& session,
                        const WrittenReport& report, const std::string& port,
                        const std::string& recording, int exitStatus);

// The session's result over the rows it ran, by the verdict of each row's latest run.
std::string SessionResult(const StationSession& session);

// Writes text as the file at path; false with *why ("path: reason").
bool WriteSessionFile(const std::string& path, const std::string& text, std::string* why);
