// What the station does with a written report: signs it (when it has a key), keeps the
// session in the spool and sends everything waiting there to the results database; and at
// start, sends whatever still waits. Each gives a short text for the status line.
#pragma once

#include <string>

#include "station/records/RecordsSettings.h"
#include "station/records/SessionRecord.h"

struct RecordingOutcome {
    bool stored = false;  // the database holds every record the station made
    size_t waiting = 0;   // records still in the spool
    size_t sent = 0;      // records sent from the spool by this call
    std::string problem;  // why not all are stored; empty when they are
};

// Writes the signature file beside the report at reportPath and gives the signature in
// *signature. Empty settings.keyFile: nothing is signed, true with *signature empty. False with
// *reason when the key or the file fails (the report itself stays as it is).
bool SignReportFile(const std::string& reportPath, const std::string& reportText,
                    const RecordsSettings& settings, std::string* signature, std::string* reason);

// The record is put in the spool first, so it survives whatever happens next, then the spool
// is sent. Should the spool itself fail, the record goes to the database directly.
RecordingOutcome RecordSession(const SessionRecord& record, const RecordsSettings& settings);

// Sends what waits in the spool (nothing to do: stored, nothing waiting).
RecordingOutcome SendWaitingRecords(const RecordsSettings& settings);

// For the status line: empty when nothing needs saying at start (nothing waited).
std::string RecordingStatusText(const RecordingOutcome& outcome);
