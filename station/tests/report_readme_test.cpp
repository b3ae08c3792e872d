// The report sample in station/README.md is one the station wrote: the checker calls it
// genuine under the built-in multiplier, and the message sample names the same file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "station/engine/Report.h"
#include "station/engine/ReportCheck.h"

namespace {

std::string ReadmeText()
{
    std::ifstream in(STATION_README, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReportReadme, TheReportSampleIsGenuine)
{
    const std::string readme = ReadmeText();
    ASSERT_FALSE(readme.empty()) << STATION_README;
    const size_t begin = readme.find("```\nBoard ID: ");
    ASSERT_NE(begin, std::string::npos) << "no report sample";
    const size_t end = readme.find("```", begin + 3);
    const std::string report = readme.substr(begin + 4, end - begin - 4);
    auto field = [&report](const std::string& key) {
        const size_t at = report.find(key);
        return at == std::string::npos
                   ? std::string()
                   : report.substr(at + key.size(), report.find('\n', at) - at - key.size());
    };
    const std::string name = field("Board ID: ") + "_" + field("Date and Time: ") + ".rpt";
    EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << "the sample's file name";

    const ReportCheckResult check = CheckReportText(name, report, DEFAULT_REPORT_MULTIPLIER);
    EXPECT_TRUE(check.genuine) << name << ": " << check.reason;
    EXPECT_NE(readme.find("The report was written to\n/tmp/st-full/" + name + "\n"),
              std::string::npos)
        << "the message sample names the same report";
}

}  // namespace
