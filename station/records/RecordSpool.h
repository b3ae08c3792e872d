// The spool: a folder of records the database has not taken yet, one file each
// (<id>.json), written durably. A record leaves the spool only once the database holds it, and
// the database keeps one copy per id, so a record is neither lost nor stored twice.
#pragma once

#include <string>
#include <vector>

#include "station/records/RecordStore.h"

class RecordSpool {
public:
    explicit RecordSpool(std::string folder) : folder_(std::move(folder)) {}

    // Keeps the record (the folder is made when missing). False with *reason.
    bool Put(const SessionRecord& record, std::string* reason);

    // The spool files waiting, sorted by name.
    std::vector<std::string> Waiting() const;

    // What a send did.
    struct Sent {
        size_t added = 0;       // records the database took now
        size_t keptStored = 0;  // stored, but their files could not be removed (a read-only spool)
        std::vector<std::string> storedIds;  // every record the database holds now, of those seen
        std::string unreadable;              // files that hold no record, left in place
        std::string error;  // why the database refused; empty when it took every record
    };
    // Sends every waiting record to the store, each removed once stored. Stops at the first
    // the database refuses. A file that holds no record is left in place and named; one that
    // went meanwhile (another station sharing the spool sent it) is passed over.
    Sent SendAll(RecordStore& store);

    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};
