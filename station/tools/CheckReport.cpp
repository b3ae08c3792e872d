// benchmate-check-report: says whether a report file is as the station wrote it: whether its
// authentication value matches its file name under the station's multiplier and, when the
// station signed it, whether its signature matches every line.
//
//   benchmate-check-report [--require-signature] REPORT [SETTINGS]
//
// SETTINGS is the station's settings file holding the multiplier and the key file's path
// (./Tallyrig.ini when not given; the built-in multiplier when the file or the key is
// missing). Exit status 0: genuine; 1: not genuine (the reason is printed); 2: wrong use,
// unreadable report, a multiplier setting that is not an integer, or a signature with no key
// to check it. Neither the multiplier nor the key is ever printed.
#include <cstdio>
#include <string>

#include "station/engine/Report.h"
#include "station/engine/ReportCheck.h"
#include "station/engine/StationSettings.h"
#include "station/records/RecordsSettings.h"

int main(int argc, char** argv)
{
    const bool requireSignature = argc > 1 && std::string(argv[1]) == "--require-signature";
    const int first = requireSignature ? 2 : 1;
    if (argc < first + 1 || argc > first + 2 || std::string(argv[first]) == "-h" ||
        std::string(argv[first]) == "--help") {
        std::fprintf(stderr,
                     "usage: %s [--require-signature] REPORT [SETTINGS]\n"
                     "  SETTINGS: the station's settings file with [%s] %s and [%s] %s "
                     "(default %s)\n"
                     "  --require-signature: a report without a signature file is not genuine\n",
                     argv[0], REPORT_SETTINGS_SECTION, REPORT_MULTIPLIER_KEY,
                     RECORDS_SETTINGS_SECTION, RECORDS_KEY_FILE_KEY, STATION_SETTINGS_FILE);
        return 2;
    }
    const std::string report = argv[first];
    const std::string settings = argc == first + 2 ? argv[first + 1] : STATION_SETTINGS_FILE;

    bool valid = true;
    const int32_t multiplier = ReadReportMultiplier(settings, &valid);
    if (!valid) {
        std::fprintf(stderr, "%s: [%s] %s in %s is not an integer\n", argv[0],
                     REPORT_SETTINGS_SECTION, REPORT_MULTIPLIER_KEY, settings.c_str());
        return 2;
    }
    const ReportCheckResult result = CheckSignedReportFile(
        report, multiplier, ReadRecordsSettings(settings).keyFile, requireSignature);
    if (!result.readable) {
        std::fprintf(stderr, "%s: %s\n", argv[0], result.reason.c_str());
        return 2;
    }
    if (!result.genuine) {
        std::printf("%s: NOT GENUINE: %s\n", report.c_str(), result.reason.c_str());
        return 1;
    }
    if (result.allLinesSigned)
        std::printf("%s: genuine, all lines signed: the signature matches the whole report and "
                    "the authentication value matches the file name\n",
                    report.c_str());
    else
        std::printf("%s: genuine as far as it is protected: only the name and date are protected "
                    "(the authentication value matches the file name; there is no signature)\n",
                    report.c_str());
    return 0;
}
