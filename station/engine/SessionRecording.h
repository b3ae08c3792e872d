// The session record of a report: what the report says and what the station saw on each row,
// signed and kept before the report takes its name, then sent (records/SessionRecorder.h).
// Knows nothing of who drives the session.
#pragma once

#include <functional>
#include <string>

#include "station/engine/RowActivity.h"
#include "station/engine/TestList.h"
#include "station/records/RecordsSettings.h"
#include "station/records/SessionRecord.h"
#include "station/records/SessionRecorder.h"

// A row of the record: the row's test name, verdict word and what the station saw.
RowRecord RowRecordOf(int row, TestVerdict verdict, const RowActivity& activity);

// The record of a session whose report fileName, dated dateTime, reads text.
SessionRecord SessionRecordOf(const std::string& tester, const std::string& board,
                              const std::string& fileName, const std::string& dateTime,
                              const std::string& text,
                              const TestVerdict (&verdicts)[TEST_ROW_COUNT],
                              const RowActivity (&rows)[TEST_ROW_COUNT],
                              const RecordsSettings& settings);

// The durable steps of writing a report, in order. A station killed between two of them leaves
// nothing the next start (FinishInterruptedSessions) cannot finish: the record, signature
// included, is in the spool before the report takes its name.
enum class ReportStep {
    RecordKept,        // the record is pending in the spool (or, the spool failing, stored)
    SignatureWritten,  // the signature file is beside the report's name
    ReportNamed,       // the report file has its name
    RecordReleased,    // the record waits in the spool like any other
    RecordsSent,       // the spool was sent to the database
};

// What writing a report did.
struct KeptReport {
    bool written = false;        // the report file has its name
    std::string problem;         // why not, for the tester
    std::string signature;       // "" unsigned
    std::string signProblem;     // why the report is not signed, when a key was meant to sign it
    RecordingOutcome recording;  // where the record is now
};

// Signs the report text (settings.keyFile; none: unsigned), keeps record (signature included)
// pending in the spool, or stores it directly when the spool cannot keep it, writes the
// signature file and the report at fileName in the current folder, then releases the record.
// step (if given) is told of each step as it is done.
KeptReport WriteReportAndKeepRecord(SessionRecord record, const std::string& fileName,
                                    const std::string& text, const RecordsSettings& settings,
                                    const std::function<void(ReportStep)>& step);
