// benchmate-check-report: says whether a report file is as the station wrote it, that is
// whether its authentication value matches its file name under the station's multiplier.
//
//   benchmate-check-report REPORT [SETTINGS]
//
// SETTINGS is the station's settings file holding the multiplier (./Tallyrig.ini when not
// given; the built-in default when the file or the key is missing). Exit status 0: genuine;
// 1: not genuine (the reason is printed); 2: wrong use, unreadable report or a multiplier
// setting that is not an integer. The multiplier itself is never printed.
#include <cstdio>
#include <string>

#include "BoardTestApp.h"
#include "Report.h"
#include "ReportCheck.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::fprintf(stderr, "usage: %s REPORT [SETTINGS]\n"
                             "  SETTINGS: the station's settings file with [%s] %s (default %s)\n",
                     argv[0], REPORT_SETTINGS_SECTION, REPORT_MULTIPLIER_KEY, STATION_SETTINGS_FILE);
        return 2;
    }
    const std::string report = argv[1];
    const std::string settings = argc == 3 ? argv[2] : STATION_SETTINGS_FILE;

    bool valid = true;
    const int32_t multiplier = ReadReportMultiplier(settings, &valid);
    if (!valid) {
        std::fprintf(stderr, "%s: [%s] %s in %s is not an integer\n", argv[0],
                     REPORT_SETTINGS_SECTION, REPORT_MULTIPLIER_KEY, settings.c_str());
        return 2;
    }
    const ReportCheckResult result = CheckReportFile(report, multiplier);
    if (!result.readable) {
        std::fprintf(stderr, "%s: %s\n", argv[0], result.reason.c_str());
        return 2;
    }
    if (!result.genuine) {
        std::printf("%s: NOT GENUINE: %s\n", report.c_str(), result.reason.c_str());
        return 1;
    }
    std::printf("%s: genuine, the authentication value matches the file name\n", report.c_str());
    return 0;
}
