// What the station does with a session's record: signs the report's text (when it has a key),
// stores the record in the results database directly when the spool cannot keep it, and sends
// what waits in the spool; each gives where the session's own record is, for a status text
// that says no more than is true.
#pragma once

#include <string>

#include "station/records/RecordsSettings.h"
#include "station/records/SessionRecord.h"

// Where a session's record is.
enum class RecordPlace {
    None,      // no record of a session is concerned (the start's send)
    Database,  // the results database holds it
    Spool,     // the spool keeps it until the database takes it
    Nowhere,   // neither took it: the report file is all there is
};

struct RecordingOutcome {
    RecordPlace place = RecordPlace::None;  // the session's own record
    size_t sent = 0;                        // records this call stored (the session's included)
    size_t waiting = 0;                     // records still in the spool (the session's included)
    std::string problem;                    // why the database did not take them; empty when it did
    std::string placeProblem;               // why the session's record is in neither place
    std::string strayFiles;                 // spool files that hold no record, left in place
};

// The report text's signature under the station key of settings, in *signature ("" when no
// key is set: true). False with *reason when the key cannot be read.
bool SignReportText(const std::string& reportText, const RecordsSettings& settings,
                    std::string* signature, std::string* reason);

// The spool cannot keep the record: it goes to the database directly (place Database, or
// Nowhere with placeProblem).
RecordingOutcome StoreDirectly(const SessionRecord& record, const RecordsSettings& settings,
                               const std::string& spoolProblem);

// Sends everything that waits in the spool. ownId and ownPlace: the session's record and where
// it was before (Spool: released there; Database or Nowhere: as StoreDirectly left it; None:
// the start's send).
RecordingOutcome SendWaitingRecords(const RecordsSettings& settings, const std::string& ownId = "",
                                    RecordingOutcome before = RecordingOutcome());

// For the status line: empty when nothing needs saying at start (nothing waited).
std::string RecordingStatusText(const RecordingOutcome& outcome);
