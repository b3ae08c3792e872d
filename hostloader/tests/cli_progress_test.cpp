// romlift-cli's progress line: what it shows when, and that it always fits the terminal.
#include <gtest/gtest.h>

#include <ostream>

#include "hostloader/cli/ProgressLine.h"

using romlift::FormatProgressLine;
using romlift::ProgressState;

namespace {

struct LineCase {
    const char* name;
    ProgressState state;
    size_t width;
    const char* expected;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ProgressLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLines, Show)
{
    const LineCase& c = GetParam();
    const std::string line = FormatProgressLine(c.state, c.width);
    EXPECT_EQ(line, c.expected);
    EXPECT_LT(line.size(), c.width);
}

const ProgressState kLoad{"Load", 29400, 70000, 4.0, true};

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressLines,
    ::testing::Values(
        LineCase{"WideTerminal", kLoad, 120,
                 "Load   [##########...............]  42%  29400/70000 bytes  0:04 elapsed  "
                 "0:06 left  7.2 KiB/s"},
        // 80 columns: the rate goes first, then the bar gives way to the times.
        LineCase{"EightyColumns", kLoad, 80,
                 "Load   [########.............]  42%  29400/70000 bytes  0:04 elapsed  "
                 "0:06 left"},
        LineCase{"NarrowBarKeepsTheTimes", kLoad, 72,
                 "Load   [#####........]  42%  29400/70000 bytes  0:04 elapsed  0:06 left"},
        LineCase{"FortyColumns", kLoad, 40, "Load   [###.....]  42%  0:04 elapsed"},
        LineCase{"TooNarrowForAnyBar", kLoad, 20, "Load    42%"},
        // A fast phase has no rate or estimate to show yet.
        LineCase{"BeforeTheFirstSecond", ProgressState{"Load", 300, 70000, 0.2, true}, 120,
                 "Load   [.........................]   0%  300/70000 bytes  0:00 elapsed"},
        // An erase is paced by the flash, not the line: no time left.
        LineCase{"EraseHasNoEstimate", ProgressState{"Erase", 1u << 23, 1u << 24, 2.0, false}, 120,
                 "Erase  [############.............]  50%  8388608/16777216 bytes  0:02 elapsed  "
                 "4.0 MiB/s"},
        LineCase{"DoneNeverPassesTheTotal", ProgressState{"Read", 900, 800, 3.0, true}, 120,
                 "Read   [#########################] 100%  800/800 bytes  0:03 elapsed  267 B/s"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressLine, FitsEveryWidth)
{
    const ProgressState states[] = {
        {"Erase", 0, 1u << 24, 0, false},
        {"Load", 123456789, 4000000000u, 3725.0, true},
        {"Verify", 70000, 70000, 12.5, true},
    };
    for (const ProgressState& st : states)
        for (size_t width = 1; width <= 140; ++width)
            EXPECT_LT(FormatProgressLine(st, width).size(), std::max<size_t>(width, 1))
                << st.phase << " at " << width;
}

}  // namespace
