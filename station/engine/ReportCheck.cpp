// The report checker's rule, the same the station writes by (Report.h).
#include "station/engine/ReportCheck.h"

#include <cctype>
#include <vector>

#include "station/engine/Report.h"
#include "station/engine/TestList.h"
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

int Number(const std::string& text, size_t at, size_t digits)
{
    int value = 0;
    for (size_t i = at; i < at + digits; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "YYYY_MM_DD_HH_MM_SS" naming a time a clock can show (month 1-12, a day the month has, ...).
bool IsDateTimeText(const std::string& t)
{
    if (t.size() != 19) return false;
    for (size_t i : {4, 7, 10, 13, 16})
        if (t[i] != '_') return false;
    const int year = Number(t, 0, 4), month = Number(t, 5, 2), day = Number(t, 8, 2),
              hour = Number(t, 11, 2), minute = Number(t, 14, 2), second = Number(t, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

ReportCheckResult Unreadable(std::string reason)
{
    ReportCheckResult r;
    r.reason = std::move(reason);
    return r;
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
    if (!IsDateTimeText(dateTime))
        return Refused("the Date and Time line is not a date and time (YYYY_MM_DD_HH_MM_SS)");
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

ReportCheckResult CheckReportFile(const std::string& path, int32_t multiplier,
                                  platform::Links links)
{
    std::string contents, why;
    if (!platform::ReadRegularFile(path, MAX_REPORT_FILE_BYTES, &contents, &why, links))
        return Unreadable("cannot read " + why);
    const size_t slash = path.find_last_of('/');
    const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
    ReportCheckResult result = CheckReportText(fileName, contents, multiplier);
    result.contents = std::move(contents);
    return result;
}

ReportCheckResult CheckSignedReportFile(const std::string& path, int32_t multiplier,
                                        const SignatureRule& rule)
{
    ReportCheckResult result = CheckReportFile(path, multiplier, rule.links);
    if (!result.genuine) return result;
    auto notGenuine = [&result](std::string reason) {
        result.genuine = false;
        result.reason = std::move(reason);
        return result;
    };

    const std::string sigPath = SignatureFileName(path);
    std::string sigText, why;
    switch (ReadSignatureFile(sigPath, &sigText, &why)) {
    case SignatureFile::Read: break;
    case SignatureFile::Unusable: return notGenuine("its signature file is not one: " + why);
    case SignatureFile::Absent:
        if (rule.requireSignature)
            return notGenuine("it has no signature file " + sigPath +
                              " (--require-signature: every report must be signed)");
        if (!rule.keyFile.empty() && !rule.allowUnsigned)
            return notGenuine(
                "it has no signature file " + sigPath +
                ", and this line signs its reports (a station key is set: " + rule.keyFile +
                "); --allow-unsigned accepts a report whose authentication value "
                "matches, as for reports from before signing");
        return result;
    }
    std::string key, warning;
    if (rule.keyFile.empty() || !ReadStationKey(rule.keyFile, &key, &why, &warning)) {
        result.readable = false;
        result.genuine = false;
        result.reason = "the report is signed, but the station key to check it is not at hand: " +
                        (rule.keyFile.empty() ? std::string("no [Records] KeyFile setting") : why);
        return result;
    }
    if (!warning.empty()) result.warnings.push_back(warning);
    const std::string signature = SignatureFromFileText(sigText);
    const bool matches = !signature.empty() && SignatureMatches(result.contents, signature, key);
    ForgetStationKey(key);
    if (signature.empty())
        return notGenuine("the signature file " + sigPath + " does not hold a signature");
    if (!matches)
        return notGenuine("the signature does not match the report's text: a line of the report "
                          "or its signature was changed");
    result.allLinesSigned = true;
    result.signature = signature;
    return result;
}
