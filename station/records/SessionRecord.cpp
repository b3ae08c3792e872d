// Small helpers around a session record.
#include "station/records/SessionRecord.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <random>

std::string OverallResult(const SessionRecord& record)
{
    bool failed = false, incomplete = false, passed = false;
    for (const RowRecord& row : record.rows) {
        failed |= row.verdict == "FAILED";
        incomplete |= row.verdict == "INCOMPLETE";
        passed |= row.verdict == "PASSED";
    }
    if (failed) return "FAILED";
    if (incomplete) return "INCOMPLETE";
    return passed ? "PASSED" : "SKIPPED";
}

std::string NewRecordId()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Not expected; the kernel's random source through the standard library serves too.
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    std::string id;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        id += hex;
    }
    return id;
}

std::string TestedAtFromReportDateTime(const std::string& t)
{
    // 0123_56_89_12_45_78
    if (t.size() != 19) return {};
    for (size_t i = 0; i < t.size(); ++i) {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (separator ? t[i] != '_' : !std::isdigit(static_cast<unsigned char>(t[i]))) return {};
    }
    return t.substr(0, 4) + "-" + t.substr(5, 2) + "-" + t.substr(8, 2) + " " + t.substr(11, 2) +
           ":" + t.substr(14, 2) + ":" + t.substr(17, 2);
}

std::string UtcNowText()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

std::string ValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t lowest = 0;
        if (c < 0x80)
            length = 1;
        else if ((c & 0xE0) == 0xC0)
            length = 2, lowest = 0x80;
        else if ((c & 0xF0) == 0xE0)
            length = 3, lowest = 0x800;
        else if ((c & 0xF8) == 0xF0)
            length = 4, lowest = 0x10000;
        bool good = length > 0 && i + length <= n;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; good && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            good = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        good = good && code >= lowest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (good) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string ShownPlainly(const std::string& text)
{
    std::string out;
    char escaped[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
            std::snprintf(escaped, sizeof escaped, "\\x%02x",
                          static_cast<unsigned char>(text[++i]));
            out += escaped;
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
