// Checking a report file: is its authentication value the one the station gives its file
// name, and do its Board ID and Date and Time lines agree with that name?
#pragma once

#include <cstdint>
#include <string>

struct ReportCheckResult {
    bool readable = false;        // false: the file could not be read at all
    bool genuine = false;         // the report is as the station wrote it
    bool allLinesSigned = false;  // genuine, and its signature covers every line
    std::string reason;           // why not, in words for the person checking
};

// fileName: the report's file name without directory (what the value was computed over).
ReportCheckResult CheckReportText(const std::string& fileName, const std::string& contents,
                                  int32_t multiplier);

// Reads the file at path and checks it under the name its path ends with.
ReportCheckResult CheckReportFile(const std::string& path, int32_t multiplier);

// CheckReportFile, then the signature file beside the report when there is one (checked
// with the key in keyFile). A signature that does not match the report's text makes it not
// genuine; a signature that cannot be checked (no key) makes the check fail (readable false).
// Without a signature file, requireSignature makes the report not genuine.
ReportCheckResult CheckSignedReportFile(const std::string& path, int32_t multiplier,
                                        const std::string& keyFile, bool requireSignature);
