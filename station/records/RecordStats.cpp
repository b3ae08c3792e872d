#include "station/records/RecordStats.h"

#include <cstdio>
#include <map>
#include <utility>

namespace {

struct Tally {
    size_t passed = 0, total = 0;
};

std::string Yield(const Tally& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%5.1f%% (%zu of %zu)",
                  t.total ? 100.0 * static_cast<double>(t.passed) / static_cast<double>(t.total)
                          : 0.0,
                  t.passed, t.total);
    return text;
}

// "SRAM Test FAILED: No Response Received" -> "No Response Received"
std::string Reason(const RowRecord& row)
{
    const std::string marker = " FAILED: ";
    const size_t at = row.shownText.find(marker);
    if (at != std::string::npos) return row.shownText.substr(at + marker.size());
    return row.shownText.empty() ? "(no reason recorded)" : row.shownText;
}

}  // namespace

std::string StatsText(const std::vector<SessionRecord>& records)
{
    // Each board's first session: the earliest by date and time (records come sorted so).
    std::map<std::string, const SessionRecord*> first;
    for (const SessionRecord& r : records) {
        auto [it, fresh] = first.emplace(r.board, &r);
        if (!fresh && r.testedAt < it->second->testedAt) it->second = &r;
    }

    std::map<std::pair<int, std::string>, Tally> perTest;
    std::map<std::string, Tally> perDay;
    for (const auto& [board, r] : first) {
        for (const RowRecord& row : r->rows) {
            if (row.verdict == "SKIPPED") continue;
            Tally& t = perTest[{row.row, row.test}];
            ++t.total;
            t.passed += row.verdict == "PASSED";
        }
        Tally& day = perDay[r->testedAt.substr(0, 10)];
        ++day.total;
        day.passed += OverallResult(*r) == "PASSED";
    }

    std::map<std::pair<std::string, std::string>, size_t> failures;
    for (const SessionRecord& r : records)
        for (const RowRecord& row : r.rows)
            if (row.verdict == "FAILED") ++failures[{row.test, Reason(row)}];

    std::string out = std::to_string(records.size()) + " sessions, " +
                      std::to_string(first.size()) + " boards\n\nFirst-pass yield per test:\n";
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
