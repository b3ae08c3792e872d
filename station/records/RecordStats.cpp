#include "station/records/RecordStats.h"

#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

namespace {

struct Tally {
    size_t passed = 0, total = 0;
};

std::string Yield(const Tally& t)
{
    char text[64];
    std::snprintf(
        text, sizeof text, "%5s%% (%zu of %zu)",
        YieldPercent(static_cast<long long>(t.passed), static_cast<long long>(t.total)).c_str(),
        t.passed, t.total);
    return text;
}

}  // namespace

std::string YieldPercent(long long passed, long long total)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  total ? 100.0 * static_cast<double>(passed) / static_cast<double>(total) : 0.0);
    return text;
}

std::string FailureReason(const std::string& shownText)
{
    const std::string marker = " FAILED: ";
    const size_t at = shownText.find(marker);
    if (at != std::string::npos) return shownText.substr(at + marker.size());
    return shownText.empty() ? "(no reason recorded)" : shownText;
}

bool TestedEarlier(const std::string& testedAt, const std::string& id,
                   const std::string& otherTestedAt, const std::string& otherId)
{
    return testedAt != otherTestedAt ? testedAt < otherTestedAt : id < otherId;
}

std::unordered_set<std::string> FirstSessions(const std::vector<SessionKey>& sessions)
{
    std::unordered_map<std::string, const SessionKey*> first;
    for (const SessionKey& s : sessions) {
        auto [it, fresh] = first.emplace(s.board, &s);
        if (!fresh && TestedEarlier(s.testedAt, s.id, it->second->testedAt, it->second->id))
            it->second = &s;
    }
    std::unordered_set<std::string> ids;
    for (const auto& entry : first) ids.insert(entry.second->id);
    return ids;
}

std::unordered_set<std::string> FirstSessions(const std::vector<SessionRecord>& records)
{
    std::vector<SessionKey> keys;
    keys.reserve(records.size());
    for (const SessionRecord& r : records) keys.push_back({r.id, r.board, r.testedAt});
    return FirstSessions(keys);
}

std::string StatsText(const std::vector<SessionRecord>& records,
                      const std::unordered_set<std::string>& firstSessions)
{
    std::set<std::string> boards;
    std::map<std::pair<int, std::string>, Tally> perTest;
    std::map<std::string, Tally> perDay;
    for (const SessionRecord& r : records) {
        boards.insert(r.board);
        if (!firstSessions.count(r.id)) continue;
        for (const RowRecord& row : r.rows) {
            if (row.verdict == "SKIPPED") continue;
            Tally& t = perTest[{row.row, row.test}];
            ++t.total;
            t.passed += row.verdict == "PASSED";
        }
        Tally& day = perDay[r.testedAt.substr(0, 10)];
        ++day.total;
        day.passed += OverallResult(r) == "PASSED";
    }

    std::map<std::pair<std::string, std::string>, size_t> failures;
    for (const SessionRecord& r : records)
        for (const RowRecord& row : r.rows)
            if (row.verdict == "FAILED") ++failures[{row.test, FailureReason(row.shownText)}];

    std::string out = std::to_string(records.size()) + " sessions, " +
                      std::to_string(boards.size()) + " boards\n\nFirst-pass yield per test:\n";
    for (const auto& [test, tally] : perTest)
        out +=
            "  Test " + std::to_string(test.first) + " " + test.second + ": " + Yield(tally) + "\n";
    out += "\nFirst-pass yield per day:\n";
    for (const auto& [day, tally] : perDay) out += "  " + day + ": " + Yield(tally) + "\n";
    out += "\nFailures by reason:\n";
    for (const auto& [key, count] : failures)
        out += "  " + std::to_string(count) + "  " + key.first + ": " + key.second + "\n";
    return out;
}
