#include "station/records/RecordExport.h"

#include <cstdio>

namespace {

// A whole integer ("-1"): a number to a spreadsheet, never a formula.
bool IsInteger(const std::string& text)
{
    const size_t digits = text.size() > 1 && text[0] == '-' ? 1 : 0;
    return text.size() > digits &&
           text.find_first_not_of("0123456789", digits) == std::string::npos;
}

// A cell a spreadsheet would take for a formula (=, +, -, @, or a tab or carriage return
// before one) gets a leading apostrophe, which spreadsheets show as text; then RFC 4180
// quoting.
std::string CsvField(const std::string& raw)
{
    const bool formula = !raw.empty() &&
                         std::string("=+-@\t\r").find(raw[0]) != std::string::npos &&
                         !IsInteger(raw);
    const std::string text = formula ? "'" + raw : raw;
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

// Text for an XML attribute or element: the five markup characters escaped, line ends and tabs
// as character references (an attribute keeps them so), and every character XML 1.0 cannot
// carry (control characters, U+FFFE, U+FFFF, bytes that are not UTF-8) replaced by U+FFFD.
std::string Xml(const std::string& raw)
{
    const std::string text = ValidUtf8(raw);
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        default:
            if (c < 0x20) {
                out += kReplacement;
            } else if (c == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
                       (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
                out += kReplacement;  // U+FFFE, U+FFFF
                i += 2;
            } else {
                out += text[i];
            }
        }
    }
    return out;
}

// "YYYY-MM-DD HH:MM:SS" as ISO 8601 ("YYYY-MM-DDTHH:MM:SS", local time as on the report).
std::string IsoTimestamp(const std::string& testedAt)
{
    std::string t = testedAt;
    if (t.size() > 10 && t[10] == ' ') t[10] = 'T';
    return t;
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
                "\" hostname=\"" + Xml(r.station) + "\" timestamp=\"" +
                Xml(IsoTimestamp(r.testedAt)) + "\" tests=\"" + std::to_string(r.rows.size()) +
                "\" failures=\"" + std::to_string(suiteFailures) + "\" errors=\"0\" skipped=\"" +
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
