// What the overview, the failures and the filters' names are counted from: every session's
// time, board, station, tester and result, whether it is its board's first, and its failed
// rows, held in memory and brought up to date as sessions are stored. A year of a line (some
// 100,000 sessions) is a few megabytes; counting any period of it from memory takes a few
// milliseconds, where the database would scan every session of the period for each answer.
//
// A summary never changes once made: the server swaps in a newer one, so an answer is always
// counted from one consistent state of the records.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "station/dashboard/DashboardQueries.h"

class LineSummary : public std::enable_shared_from_this<LineSummary> {
public:
    // Every session in the database. Null with *error when it cannot be read.
    static std::shared_ptr<const LineSummary> Load(SqlConnection& db, std::string* error);

    // This summary with what was stored since: itself when nothing changed, a fresh Load when
    // more changed than new sessions (a record taken away, one that arrived late). Null with
    // *error when the database cannot be read.
    std::shared_ptr<const LineSummary> Refreshed(SqlConnection& db, std::string* error) const;

    // Sessions and first-pass yield of the window, in all and per day, station and tester, and
    // the latest sessions of all. A board's first session is its earliest (by time, then id),
    // as `benchmate-records stats` counts it: a re-test inside the window of a board first
    // tested before it is no first pass.
    nlohmann::json Overview(const TimeWindow& window) const;
    // The FAILED rows of the window's sessions, by test and within a test by status and error
    // code and by the reason shown; most frequent first.
    nlohmann::json Failures(const TimeWindow& window) const;
    // Every station and tester name.
    nlohmann::json Names() const;
    // How many sessions there are: it changes whenever one is stored.
    size_t Sessions() const { return sessions_.size(); }

private:
    LineSummary() = default;
    LineSummary(const LineSummary&) = default;

    struct Failure {
        int row = 0;
        std::string test;
        std::optional<long long> status, error;
        std::string reason;
    };
    struct Session {
        std::string id, board, station, tester, testedAt, overall;
        bool first = false;
        std::vector<Failure> failures;
    };

    // Sorts the sessions, marks each board's first and gathers the names.
    void Settle();
    // The sessions of the window: [begin, end) of sessions_.
    std::pair<size_t, size_t> Range(const TimeWindow& window) const;
    static bool ReadFailures(SqlConnection& db, const std::string& condition,
                             const std::vector<SqlValue>& params,
                             std::vector<std::pair<std::string, Failure>>* failures,
                             std::string* error);

    std::vector<Session> sessions_;  // by time, then id
    std::unordered_set<std::string> ids_;
    std::set<std::string> stations_, testers_;
    std::string lastRecordedAt_;  // the latest recorded_at read
};
