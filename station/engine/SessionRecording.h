// The session record of a written report: what the report says and what the station saw on
// each row, then signed, spooled and sent (records/SessionRecorder.h). Knows nothing of who
// drives the session.
#pragma once

#include <string>

#include "station/engine/RowActivity.h"
#include "station/engine/TestList.h"
#include "station/records/RecordsSettings.h"
#include "station/records/SessionRecord.h"

// A row of the record: the row's test name, verdict word and what the station saw.
RowRecord RowRecordOf(int row, TestVerdict verdict, const RowActivity& activity);

// The record of a session whose report fileName, dated dateTime, reads text.
SessionRecord SessionRecordOf(const std::string& tester, const std::string& board,
                              const std::string& fileName, const std::string& dateTime,
                              const std::string& text,
                              const TestVerdict (&verdicts)[TEST_ROW_COUNT],
                              const RowActivity (&rows)[TEST_ROW_COUNT],
                              const RecordsSettings& settings);

// Signs the report file fileName, which reads text (when settings name a key; the signature
// goes into the record too),
// then records the session in the results database or the spool. Gives the text that says
// what became of both, for the tester; *signature: the report's signature ("" unsigned).
std::string SignAndRecord(SessionRecord record, const std::string& fileName,
                          const std::string& text, const RecordsSettings& settings,
                          std::string* signature);

// Sends what waits in the spool; "" when nothing waited.
std::string SendSpooledRecords(const RecordsSettings& settings);
