// romlift-cli's progress line: what it shows when, and that it always fits the terminal.
#include <gtest/gtest.h>

#include <ostream>

#include <sstream>

#include "hostloader/cli/ProgressLine.h"
#include "hostloader/cli/ProgressPrinter.h"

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

// A load on a checked line: its last block's "Load 100% complete", the region checksum's
// progress, then the load's closing 100 %: each shows once, as a plain line and as a bar.
TEST(ProgressPrinter, ShowsEachPercentageOfAPhaseOnce)
{
    using romlift::LoaderPhase;
    for (bool terminal : {false, true}) {
        std::ostringstream err;
        romlift::ProgressPrinter printer(err, terminal, false);
        printer.SetWidth(100);
        printer.SetSpan(0, 256, 256);
        printer.OnProgress(LoaderPhase::Erase, 0, "Erase 0% complete\n");
        printer.OnProgress(LoaderPhase::Load, 0, "Load 0% complete\n");
        printer.OnProgress(LoaderPhase::Load, 50, "Load 50% complete\n");
        printer.OnProgress(LoaderPhase::Load, 100, "Load 100% complete\n");
        printer.OnProgress(LoaderPhase::Verify, 0, "Checksum 0% complete\n");
        printer.OnProgress(LoaderPhase::Verify, 100, "Checksum 100% complete\n");
        printer.OnProgress(LoaderPhase::Load, 100, "Load 100% complete\n");
        printer.Finish(true);
        const std::string out = err.str();
        const std::string full = terminal ? "Load   [#" : "Load 100% complete";
        size_t count = 0;
        for (size_t at = out.find(full); at != std::string::npos; at = out.find(full, at + 1))
            if (!terminal || out.compare(at + 35, 4, "100%") == 0) ++count;
        EXPECT_EQ(count, 1u) << (terminal ? "bar" : "lines") << ":\n" << out;
        EXPECT_NE(out.find("Checksum"), std::string::npos) << out;
    }
}

}  // namespace
