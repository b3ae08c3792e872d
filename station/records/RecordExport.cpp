#include "station/records/RecordExport.h"

#include <cstdio>

namespace {

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string Words(const std::vector<int64_t>& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) text += (i ? " " : "") + std::to_string(words[i]);
    return text;
}

std::string Code(const std::optional<int64_t>& code) { return code ? std::to_string(*code) : ""; }

// Text for an XML attribute or element: the five markup characters escaped, and characters
// XML 1.0 cannot carry (control characters but tab, line feed, carriage return) left out.
std::string Xml(const std::string& text)
{
    std::string out;
    for (char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default:
            if (c >= 0x20 || c == '\r') out += ch;
        }
    }
    return out;
}

std::string Seconds(int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

std::string RecordsToCsv(const std::vector<SessionRecord>& records)
{
    std::string csv =
        "record_id,station,board,tester,tested_at,overall,signed,imported,row,test,verdict,"
        "status_code,error_code,data_words,duration_ms,shown_text\r\n";
    for (const SessionRecord& r : records) {
        const std::string overall = OverallResult(r);
        for (const RowRecord& row : r.rows) {
            const std::string fields[] = {r.id,
                                          r.station,
                                          r.board,
                                          r.tester,
                                          r.testedAt,
                                          overall,
                                          r.signature.empty() ? "no" : "yes",
                                          r.imported ? "yes" : "no",
                                          std::to_string(row.row),
                                          row.test,
                                          row.verdict,
                                          Code(row.statusCode),
                                          Code(row.errorCode),
                                          Words(row.dataWords),
                                          std::to_string(row.durationMs),
                                          row.shownText};
            bool first = true;
            for (const std::string& f : fields) {
                csv += (first ? "" : ",") + CsvField(f);
                first = false;
            }
            csv += "\r\n";
        }
    }
    return csv;
}

std::string RecordsToJunit(const std::vector<SessionRecord>& records)
{
    std::string body;
    size_t tests = 0, failures = 0, skipped = 0;
    for (const SessionRecord& r : records) {
        size_t suiteFailures = 0, suiteSkipped = 0;
        int64_t suiteMs = 0;
        std::string cases;
        for (const RowRecord& row : r.rows) {
            suiteMs += row.durationMs;
            cases += "    <testcase classname=\"" + Xml("benchmate." + r.board) + "\" name=\"" +
                     Xml("Test " + std::to_string(row.row) + " " + row.test) + "\" time=\"" +
                     Seconds(row.durationMs) + "\"";
            if (row.verdict == "FAILED") {
                ++suiteFailures;
                cases += ">\n      <failure message=\"" + Xml(row.shownText) + "\" type=\"" +
                         Xml(row.verdict) + "\"/>\n    </testcase>\n";
            } else if (row.verdict == "PASSED") {
                cases += "/>\n";
            } else {
                ++suiteSkipped;
                cases += ">\n      <skipped message=\"" + Xml(row.verdict + ": " + row.shownText) +
                         "\"/>\n    </testcase>\n";
            }
        }
        tests += r.rows.size();
        failures += suiteFailures;
        skipped += suiteSkipped;
        body += "  <testsuite name=\"" + Xml(r.board + " " + r.testedAt) + "\" id=\"" + Xml(r.id) +
                "\" hostname=\"" + Xml(r.station) + "\" timestamp=\"" + Xml(r.testedAt) +
                "\" tests=\"" + std::to_string(r.rows.size()) + "\" failures=\"" +
                std::to_string(suiteFailures) + "\" errors=\"0\" skipped=\"" +
                std::to_string(suiteSkipped) + "\" time=\"" + Seconds(suiteMs) + "\">\n" +
                "    <properties>\n      <property name=\"tester\" value=\"" + Xml(r.tester) +
                "\"/>\n      <property name=\"signed\" value=\"" +
                (r.signature.empty() ? "no" : "yes") + "\"/>\n    </properties>\n" + cases +
                "  </testsuite>\n";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"benchmate\" tests=\"" +
           std::to_string(tests) + "\" failures=\"" + std::to_string(failures) +
           "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\">\n" + body +
           "</testsuites>\n";
}
