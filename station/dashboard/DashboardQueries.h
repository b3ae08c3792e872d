// The answers of the dashboard's JSON API that come from the database: pages of sessions, a
// board's sessions, one session. Each is a few statements that the records schema's indexes
// serve (migration 3), their values bound as parameters. The overview's and the failures'
// figures are counted from the server's summary of the line (LineSummary.h).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "platform/Clock.h"
#include "station/records/RecordStore.h"

// The days an overview covers: the last `days` days up to and including today, or (days 0)
// every session.
struct TimeWindow {
    int days = 0;
    std::string firstDay;  // "YYYY-MM-DD"; empty with days 0
    std::string lastDay;   // "YYYY-MM-DD"; empty with days 0
    RecordFilter Filter() const;
};

TimeWindow LastDays(int days, const platform::LocalTime& today);

// One page of the sessions the filter matches, newest first, and how many match in all.
struct SessionPage {
    RecordFilter filter;
    long long offset = 0;
    long long limit = 50;
};
bool SessionsAnswer(SqlConnection& db, const SessionPage& page, nlohmann::json* answer,
                    std::string* error);

// Every session of one board, oldest first, with each row's verdict and shown text.
bool BoardAnswer(SqlConnection& db, const std::string& board, nlohmann::json* answer,
                 std::string* error);

// One session with every row, its report and whether its signature checks under key (nullopt:
// no key at hand). *found false (and true returned) when there is no such session.
bool SessionAnswer(RecordStore& store, const std::string& id, const std::optional<std::string>& key,
                   nlohmann::json* answer, bool* found, std::string* error);
