// benchmate-check-report: says whether a report file is as the station wrote it: whether its
// authentication value matches its file name under the station's multiplier and, where the
// station signs its reports, whether its signature matches every line.
//
//   benchmate-check-report [--require-signature] [--allow-unsigned] REPORT [SETTINGS]
//
// SETTINGS is the station's settings file holding the multiplier and the key file's path
// (./Tallyrig.ini when not given; the built-in multiplier when the file or the key is
// missing). Exit status 0: genuine; 1: not genuine (the reason is printed); 2: wrong use,
// unreadable report, a multiplier setting that is not an integer, or a signature with no key
// to check it. Neither the multiplier nor the key is ever printed.
#include <cstdio>
#include <string>
#include <vector>

#include "station/engine/Report.h"
#include "station/engine/ReportCheck.h"
#include "station/engine/StationSettings.h"
#include "station/records/RecordsSettings.h"

namespace {

void Usage(FILE* to, const char* program)
{
    std::fprintf(
        to,
        "usage: %s [--require-signature] [--allow-unsigned] REPORT [SETTINGS]\n"
        "Checks that REPORT is as the station wrote it: its authentication value against its\n"
        "file name and, when the station signs its reports, its signature (REPORT.sig).\n"
        "  SETTINGS: the station's settings file with [%s] %s and [%s] %s (default %s;\n"
        "            without %s, %s beside the settings file is the key when it is there)\n"
        "  --require-signature: a report without a signature file is not genuine\n"
        "  --allow-unsigned: where a key is set, accept a report without a signature file\n"
        "                    by its authentication value alone (reports from before signing)\n"
        "Exit status 0: genuine; 1: not genuine; 2: wrong use, or it could not be checked.\n",
        program, REPORT_SETTINGS_SECTION, REPORT_MULTIPLIER_KEY, RECORDS_SETTINGS_SECTION,
        RECORDS_KEY_FILE_KEY, STATION_SETTINGS_FILE, RECORDS_KEY_FILE_KEY,
        DEFAULT_RECORDS_KEY_FILE);
}

}  // namespace

int main(int argc, char** argv)
{
    SignatureRule rule;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            Usage(stdout, argv[0]);
            return 0;
        }
        if (arg == "--require-signature") {
            rule.requireSignature = true;
        } else if (arg == "--allow-unsigned") {
            rule.allowUnsigned = true;
        } else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], arg.c_str());
            Usage(stderr, argv[0]);
            return 2;
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty() || files.size() > 2) {
        Usage(stderr, argv[0]);
        return 2;
    }
    const std::string report = files[0];
    const std::string settings = files.size() == 2 ? files[1] : STATION_SETTINGS_FILE;

    bool valid = true;
    const int32_t multiplier = ReadReportMultiplier(settings, &valid);
    if (!valid) {
        std::fprintf(stderr, "%s: [%s] %s in %s is not an integer\n", argv[0],
                     REPORT_SETTINGS_SECTION, REPORT_MULTIPLIER_KEY, settings.c_str());
        return 2;
    }
    rule.keyFile = ReadRecordsSettings(settings).keyFile;
    const ReportCheckResult result = CheckSignedReportFile(report, multiplier, rule);
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "%s: warning: %s\n", argv[0], warning.c_str());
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
