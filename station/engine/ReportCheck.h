// Checking a report file: is its authentication value the one the station gives its file
// name, do its Board ID and Date and Time lines agree with that name, and, where the line
// signs its reports, does its signature match every line?
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/RegularFile.h"

// The largest report the checker reads. The station keeps what the tester types (initials,
// board number) short enough for its reports to stay within it.
constexpr uint64_t MAX_REPORT_FILE_BYTES = 256u << 10;

struct ReportCheckResult {
    bool readable = false;        // false: the file (or the key to check it) could not be read
    bool genuine = false;         // the report is as the station wrote it
    bool allLinesSigned = false;  // genuine, and its signature covers every line
    std::string reason;           // why not, in words for the person checking
    std::string contents;         // the report's text, as read (once) and checked
    std::string signature;        // the signature that matched, when allLinesSigned
    std::vector<std::string> warnings;  // things the person checking should know (key file)
};

// How a report's signature is judged.
struct SignatureRule {
    // The station key (RecordsSettings::keyFile). Named: the line signs its reports, so a
    // report without its signature file is not genuine.
    std::string keyFile;
    // Without a key as well, a report without its signature file is not genuine.
    bool requireSignature = false;
    // With a key, a report without its signature file is judged by its authentication value
    // alone, as before signatures (old reports).
    bool allowUnsigned = false;
    // Links::NoFollow: a report that is a symbolic link is refused (files found in a folder).
    platform::Links links = platform::Links::Follow;
};

// fileName: the report's file name without directory (what the value was computed over).
ReportCheckResult CheckReportText(const std::string& fileName, const std::string& contents,
                                  int32_t multiplier);

// Reads the file at path (a regular file of at most MAX_REPORT_FILE_BYTES) and checks it under
// the name its path ends with.
ReportCheckResult CheckReportFile(const std::string& path, int32_t multiplier,
                                  platform::Links links = platform::Links::Follow);

// CheckReportFile, then the signature file beside the report (its name + ".sig") by the rule.
// The report is read once: the text checked is the text the signature is checked over. A
// signature that does not match, or a signature file that is none (a pipe, a device, too
// large), makes the report not genuine; a signature that cannot be checked (no key, or a key
// file that is not a regular file) makes the check fail (readable false).
ReportCheckResult CheckSignedReportFile(const std::string& path, int32_t multiplier,
                                        const SignatureRule& rule);
