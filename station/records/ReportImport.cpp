#include "station/records/ReportImport.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

namespace {

std::string ContentId(const std::string& name, const std::string& text)
{
    const std::string input = name + "\n" + text;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
    std::string id = "imported-";
    char hex[3];
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        id += hex;
    }
    return id;
}

bool Field(const std::string& line, const std::string& prefix, std::string* value)
{
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    *value = line.substr(prefix.size());
    return true;
}

}  // namespace

bool RecordFromReport(const std::string& name, const std::string& text,
                      const std::string& signature, const std::string& station,
                      const std::vector<std::string>& testNames, SessionRecord* record,
                      std::string* reason)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        lines.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    const size_t rows = testNames.size();
    const size_t lineCount = 3 + rows + 1;
    SessionRecord r;
    std::string dateTime;
    if (lines.size() != lineCount || start != text.size() ||
        !Field(lines[0], "Board ID: ", &r.board) || !Field(lines[1], "Tester: ", &r.tester) ||
        !Field(lines[2], "Date and Time: ", &dateTime) ||
        (r.testedAt = TestedAtFromReportDateTime(dateTime)).empty()) {
        *reason = "not a report of fifteen lines with Board ID, Tester and Date and Time";
        return false;
    }
    for (int row = 0; row < static_cast<int>(rows); ++row) {
        std::string word;
        if (!Field(lines[3 + row], "Test " + std::to_string(row) + " ", &word) ||
            (word != "PASSED" && word != "FAILED" && word != "INCOMPLETE" && word != "SKIPPED")) {
            *reason = "line " + std::to_string(4 + row) + " is not the outcome of test " +
                      std::to_string(row);
            return false;
        }
        RowRecord rr;
        rr.row = row;
        rr.test = testNames[static_cast<size_t>(row)];
        rr.verdict = word;
        r.rows.push_back(rr);
    }
    r.reportName = ValidUtf8(name);
    r.reportText = ValidUtf8(text);
    r.signature = signature;
    r.board = ValidUtf8(r.board);
    r.tester = ValidUtf8(r.tester);
    r.station = ValidUtf8(station);
    r.imported = true;
    r.recordedAt = UtcNowText();
    r.id = ContentId(r.reportName, r.reportText);
    *record = std::move(r);
    return true;
}
