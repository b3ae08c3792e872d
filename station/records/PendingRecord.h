// A session record kept in the spool before its report takes its name, so that no crash can
// leave a report without its record: <id>.pending, held (flock) by the station writing it
// until the report has its name, then released to wait like any other record (<id>.json is
// written, then the pending file goes). It
// carries the report's path and exact bytes, so that a later start can finish the report a
// station that died left unwritten.
#pragma once

#include <string>
#include <vector>

#include "station/records/SessionRecord.h"

class PendingRecord {
public:
    PendingRecord() = default;
    ~PendingRecord();  // lets go of the lock; a record not released stays pending
    PendingRecord(const PendingRecord&) = delete;
    PendingRecord& operator=(const PendingRecord&) = delete;

    // Keeps record in the spool folder (made when missing) as pending; its report is to be
    // written at reportPath (absolute) with reportBytes. False with *reason.
    bool Put(const std::string& folder, const SessionRecord& record, const std::string& reportPath,
             const std::string& reportBytes, std::string* reason);
    // The report has its name: the record waits to be sent. False with *reason (the record
    // stays pending, and the next start releases it).
    bool Release(std::string* reason);
    // The report was not written: the pending record goes.
    void Withdraw();
    bool Kept() const { return lock_ >= 0; }

private:
    std::string pendingPath_;
    std::string readyPath_;
    std::string recordJson_;  // what the released record's spool file holds
    int lock_ = -1;
};

// What the start found of sessions a station did not finish.
struct FinishedSessions {
    size_t finished = 0;                // pending records released, their reports made whole
    size_t temporariesRemoved = 0;      // temporary files of writers that died
    std::vector<std::string> problems;  // what could not be done, in words for the tester
};

// Finishes every pending record in the spool folder that no live station holds: writes its
// report (and signature file) where none is, leaves a report file of other contents alone, and
// releases the record. Removes the temporary files dead writers left in the spool and beside
// each such report. reportFolder: the station's own report folder, cleared of them as well.
FinishedSessions FinishInterruptedSessions(const std::string& folder,
                                           const std::string& reportFolder);

// The spool file name suffix of a pending record.
inline constexpr const char PENDING_RECORD_SUFFIX[] = ".pending";
