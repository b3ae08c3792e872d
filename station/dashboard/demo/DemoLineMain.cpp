// benchmate-demo-line: some weeks of a line of stations, for the dashboard's demo.
//
//   benchmate-demo-line [--days N] [--seed S] [--last-day YYYY-MM-DD] --board-script FILE
//       writes the simulated test board's script that answers the plan's board tests
//   benchmate-demo-line [--days N] [--seed S] [--last-day YYYY-MM-DD] --link PATH
//                       --database URL|FILE [--key-file F]
//       plays the plan's sessions through the station's panel against the board at PATH
//       (testboard started with that script), in the current folder
//
// The same days, seed and last day give the same plan. Exit status 0: done; 1: a session went
// wrong; 2: wrong use.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "platform/Clock.h"
#include "station/dashboard/demo/DemoLine.h"

namespace {

int Usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "benchmate-demo-line: %s\n"
                 "usage: benchmate-demo-line [--days N] [--seed S] [--last-day YYYY-MM-DD]\n"
                 "         --board-script FILE\n"
                 "       benchmate-demo-line [--days N] [--seed S] [--last-day YYYY-MM-DD]\n"
                 "         --link PATH --database URL|FILE [--key-file F]\n",
                 problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> o = {{"--days", "21"}, {"--seed", "7"}};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg != "--days" && arg != "--seed" && arg != "--last-day" && arg != "--board-script" &&
            arg != "--link" && arg != "--database" && arg != "--key-file")
            return Usage("unknown argument " + arg);
        if (i + 1 >= argc) return Usage(arg + " needs a value");
        o[arg] = argv[++i];
    }
    const int days = std::atoi(o["--days"].c_str());
    if (days < 1 || days > 366) return Usage("--days takes 1 to 366");
    platform::LocalTime lastDay = platform::SystemClock().Now();
    if (o.count("--last-day") && std::sscanf(o["--last-day"].c_str(), "%4d-%2d-%2d", &lastDay.year,
                                             &lastDay.month, &lastDay.day) != 3)
        return Usage("--last-day takes YYYY-MM-DD");
    const std::vector<PlannedSession> plan = DemoLinePlan(
        static_cast<unsigned>(std::strtoul(o["--seed"].c_str(), nullptr, 10)), days, lastDay);

    if (o.count("--board-script")) {
        std::ofstream(o["--board-script"]) << LineBoardScript(plan);
        std::printf("%zu sessions planned\n", plan.size());
        return 0;
    }
    if (!o.count("--link") || !o.count("--database"))
        return Usage("give --board-script, or --link and --database");
    LineSettings settings;
    settings.database = o["--database"];
    settings.keyFile = o.count("--key-file") ? o["--key-file"] : "";
    std::string error;
    const bool played = PlayLine(
        o["--link"], plan, settings,
        [&](size_t done) {
            if (done % 25 == 0 || done == plan.size())
                std::fprintf(stderr, "benchmate-demo-line: %zu of %zu sessions recorded\n", done,
                             plan.size());
        },
        &error);
    if (!played) {
        std::fprintf(stderr, "benchmate-demo-line: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
