// The report checker's rule, the same the station writes by (Report.h).
#include "station/engine/ReportCheck.h"

#include <vector>

#include "platform/RegularFile.h"
#include "station/engine/Report.h"
#include "station/engine/TestList.h"
#include "station/records/DurableFile.h"
#include "station/records/ReportSignature.h"

namespace {

constexpr int kReportLines = 3 + TEST_ROW_COUNT + 1;

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

ReportCheckResult Refused(std::string reason)
{
    ReportCheckResult r;
    r.readable = true;
    r.reason = std::move(reason);
    return r;
}

bool IsOutcomeLine(const std::string& line, int row)
{
    const std::string prefix = "Test " + std::to_string(row) + " ";
    if (!StartsWith(line, prefix)) return false;
    const std::string word = line.substr(prefix.size());
    return word == "PASSED" || word == "FAILED" || word == "INCOMPLETE" || word == "SKIPPED";
}

}  // namespace

ReportCheckResult CheckReportText(const std::string& fileName, const std::string& contents,
                                  int32_t multiplier)
{
    if (contents.find('\r') != std::string::npos)
        return Refused("the report contains a carriage return");
    if (contents.empty() || contents.back() != '\n')
        return Refused("the report does not end with a line feed");

    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf = contents.find('\n'); lf != std::string::npos;
         lf = contents.find('\n', start)) {
        lines.push_back(contents.substr(start, lf - start));
        start = lf + 1;
    }
    if (lines.size() != kReportLines)
        return Refused("the report has " + std::to_string(lines.size()) + " lines, not " +
                       std::to_string(kReportLines));

    const std::string boardPrefix = "Board ID: ", testerPrefix = "Tester: ",
                      datePrefix = "Date and Time: ", authPrefix = "Authentication: ";
    if (!StartsWith(lines[0], boardPrefix) || !StartsWith(lines[1], testerPrefix) ||
        !StartsWith(lines[2], datePrefix))
        return Refused("the report's first three lines are not Board ID, Tester, Date and Time");
    for (int row = 0; row < TEST_ROW_COUNT; ++row)
        if (!IsOutcomeLine(lines[3 + row], row))
            return Refused("line " + std::to_string(4 + row) + " is not the outcome of test " +
                           std::to_string(row));

    const std::string& authLine = lines[kReportLines - 1];
    const std::string digits = authLine.substr(std::min(authLine.size(), authPrefix.size()));
    if (!StartsWith(authLine, authPrefix) || digits.size() != 4 ||
        digits.find_first_not_of("0123456789abcdef") != std::string::npos)
        return Refused("the last line is not an authentication value of four hexadecimal digits");

    const std::string board = lines[0].substr(boardPrefix.size());
    const std::string dateTime = lines[2].substr(datePrefix.size());
    if (ReportFileName(board, dateTime) != fileName)
        return Refused("the file name does not match the report's Board ID and Date and Time");

    const unsigned stated = static_cast<unsigned>(std::stoul(digits, nullptr, 16));
    if (stated != ReportAuthentication(fileName, multiplier))
        return Refused("the authentication value does not match the file name");

    ReportCheckResult ok;
    ok.readable = true;
    ok.genuine = true;
    return ok;
}

ReportCheckResult CheckReportFile(const std::string& path, int32_t multiplier)
{
    std::string contents, why;
    if (!platform::ReadRegularFile(path, platform::REPORT_FILE_LIMIT, &contents, &why)) {
        ReportCheckResult r;
        r.reason = "cannot read " + why;
        return r;
    }
    const size_t slash = path.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    return CheckReportText(fileName, contents, multiplier);
}

ReportCheckResult CheckSignedReportFile(const std::string& path, int32_t multiplier,
                                        const std::string& keyFile, bool requireSignature)
{
    ReportCheckResult result = CheckReportFile(path, multiplier);
    if (!result.genuine) return result;

    const std::string sigPath = SignatureFileName(path);
    std::string sigText, why;
    if (!ReadWholeFile(sigPath, &sigText, &why)) {
        if (requireSignature) {
            result.genuine = false;
            result.reason = "it has no signature file " + sigPath + " (" + why + ")";
        }
        return result;
    }
    std::string key;
    if (keyFile.empty() || !ReadStationKey(keyFile, &key, &why)) {
        result.readable = false;
        result.genuine = false;
        result.reason = "the report is signed, but the station key to check it is not at hand: " +
                        (keyFile.empty() ? std::string("no [Records] KeyFile setting") : why);
        return result;
    }
    std::string contents;
    ReadWholeFile(path, &contents, &why);
    const std::string signature = SignatureFromFileText(sigText);
    if (signature.empty()) {
        result.genuine = false;
        result.reason = "the signature file " + sigPath + " does not hold a signature";
    } else if (!SignatureMatches(contents, signature, key)) {
        result.genuine = false;
        result.reason = "the signature does not match the report's text: a line of the report "
                        "or its signature was changed";
    } else {
        result.allLinesSigned = true;
    }
    return result;
}
