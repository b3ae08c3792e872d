#include "station/cli/EndTable.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Padded(std::string text, size_t width)
{
    if (text.size() < width) text.resize(width, ' ');
    return text;
}

std::string Seconds(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

std::string EndTable(const std::vector<RowRun>& runs)
{
    size_t nameWidth = 4, outcomeWidth = 7;
    for (const RowRun& run : runs) {
        nameWidth = std::max(nameWidth, std::string(kTestList[run.row].name).size());
        outcomeWidth = std::max(outcomeWidth, run.activity.shownText.size());
    }
    std::string table =
        "Row  " + Padded("Test", nameWidth) + "  " + Padded("Outcome", outcomeWidth) + "  Time\n";
    for (const RowRun& run : runs) {
        char row[8];
        std::snprintf(row, sizeof row, "%3d", run.row);
        table += std::string(row) + "  " + Padded(kTestList[run.row].name, nameWidth) + "  " +
                 Padded(run.activity.shownText, outcomeWidth) + "  " +
                 Seconds(run.activity.durationMs) + "\n";
    }
    return table;
}
