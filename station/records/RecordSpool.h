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

    // Sends every waiting record to the store, each removed once stored. Stops at the first
    // the database refuses (false, *error); a file that holds no record is left in place and
    // named in *error, the others are sent all the same.
    bool SendAll(RecordStore& store, size_t* sent, std::string* error);

    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};
