// The answers of the dashboard's JSON API. Each is a few statements that the records schema's
// indexes serve (migration 3), their values bound as parameters; the figures follow the
// definitions of `benchmate-records stats`, so the page and the command agree.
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

// Sessions and first-pass yield in the window: in all, per day, per station and per tester,
// and the latest sessions of all. A board's first session is its earliest of all (by time,
// then id), so a re-test inside the window of a board first tested before it is no first pass.
bool OverviewAnswer(SqlConnection& db, const TimeWindow& window, nlohmann::json* answer,
                    std::string* error);

// The FAILED rows of the window's sessions: counted by test, and within a test by status and
// error code and by the reason the station showed; most frequent first.
bool FailuresAnswer(SqlConnection& db, const TimeWindow& window, nlohmann::json* answer,
                    std::string* error);

// One page of the sessions the filter matches, newest first, and how many match in all.
struct SessionPage {
    RecordFilter filter;
    long long offset = 0;
    long long limit = 50;
};
bool SessionsAnswer(SqlConnection& db, const SessionPage& page, nlohmann::json* answer,
                    std::string* error);

// Every station and tester name in the records, for the filters' suggestions.
bool NamesAnswer(SqlConnection& db, nlohmann::json* answer, std::string* error);

// Every session of one board, oldest first, with each row's verdict and shown text.
bool BoardAnswer(SqlConnection& db, const std::string& board, nlohmann::json* answer,
                 std::string* error);

// A number that changes whenever a session is stored (the store only ever adds), for pages
// that follow the line as it records.
bool StampAnswer(SqlConnection& db, nlohmann::json* answer, std::string* error);

// One session with every row, its report and whether its signature checks under key (nullopt:
// no key at hand). *found false (and true returned) when there is no such session.
bool SessionAnswer(RecordStore& store, const std::string& id, const std::optional<std::string>& key,
                   nlohmann::json* answer, bool* found, std::string* error);
