// The results store: session records in the database, written once each (by their id) and
// read back with filters. Opening a store brings its schema up to date.
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "station/records/SessionRecord.h"
#include "station/records/SqlConnection.h"

struct RecordFilter {
    std::string board;    // exact board number; empty: any
    std::string tester;   // exact initials; empty: any
    std::string station;  // exact station name; empty: any
    std::string from;     // tested_at on or after this ("YYYY-MM-DD" or longer); empty: no limit
    std::string to;       // tested_at on or before this day (or time); empty: no limit
    bool failedOnly = false;
};

// The filter as SQL conditions on the sessions table, each " AND ..." (empty: no filter), its
// values appended to *params and named by their place there ($1, $2, ...).
std::string RecordFilterConditions(const RecordFilter& filter, std::vector<SqlValue>* params);

class RecordStore {
public:
    explicit RecordStore(std::unique_ptr<SqlConnection> db) : db_(std::move(db)) {}

    // Opens the database at location and migrates it. Null with *error when that fails.
    // DatabaseAbsent::Refuse (reading): a database that is not there, or holds no records
    // tables, is refused rather than made.
    static std::unique_ptr<RecordStore> Open(const std::string& location, std::string* error,
                                             DatabaseAbsent absent = DatabaseAbsent::Create);

    // Stores the record and its rows in one transaction. A record whose id is already stored
    // is left as it is (*added false): sending the same record twice keeps one copy.
    bool Add(const SessionRecord& record, bool* added, std::string* error);

    // Records matching the filter, oldest first (by tested_at, then id), with their rows.
    bool Find(const RecordFilter& filter, std::vector<SessionRecord>* records, std::string* error);

    // The record with this id; false with *error empty when there is none.
    bool Get(const std::string& id, SessionRecord* record, std::string* error);

    // The ids of the sessions that are their board's first of all records (FirstSessions).
    bool FirstSessionIds(std::unordered_set<std::string>* ids, std::string* error);

    // Ids of the records whose id is prefix or begins with it: the one id itself when a record
    // has exactly that id, else at most `most` of those beginning with it, sorted.
    bool IdsByPrefix(const std::string& prefix, size_t most, std::vector<std::string>* ids,
                     std::string* error);

    // Whether a record of this board holds this report (its file name and text), whoever
    // made it: an import then adds nothing.
    bool HoldsReport(const std::string& board, const std::string& reportName,
                     const std::string& reportText, bool* held, std::string* error);

    SqlConnection& Connection() { return *db_; }

private:
    bool LoadRows(SessionRecord& record, std::string* error);
    std::unique_ptr<SqlConnection> db_;
};
