#include "sim/testboard/Script.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace testboard {

namespace {

bool ParseNumber(const std::string& s, uint64_t limit, uint64_t& value)
{
    if (s.empty()) return false;
    size_t i = 0;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        i = 2;
    }
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int digit;
        if (std::isdigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            return false;
        if (digit >= base) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (v > limit) return false;
    }
    value = v;
    return true;
}

// \r \n \t \\ \xHH in raw reply text.
bool Unescape(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i >= in.size()) return false;
        switch (in[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            uint64_t v = 0;
            if (i + 2 >= in.size() || !ParseNumber("0x" + in.substr(i + 1, 2), 0xFF, v))
                return false;
            out += static_cast<char>(v);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

bool ParseField(const std::string& key, const std::string& value, Behaviour& b, std::string& why)
{
    uint64_t v = 0;
    if (key == "heartbeat") {
        if (value == "none") {
            b.heartbeat = NO_HEARTBEAT;
        } else if (value.size() == 1) {
            b.heartbeat = static_cast<unsigned char>(value[0]);
        } else if (ParseNumber(value, 0xFF, v)) {
            b.heartbeat = static_cast<int>(v);
        } else {
            why = "heartbeat is one character, a byte value or none";
            return false;
        }
        return true;
    }
    if (key == "delay") {
        if (!ParseNumber(value, 3600000, v)) {
            why = "delay is a number of milliseconds up to 3600000";
            return false;
        }
        b.delayMs = static_cast<uint32_t>(v);
        return true;
    }
    if (key == "status" || key == "error" || key == "echo" || key == "count") {
        if (!ParseNumber(value, 0xFFFFFFFFu, v)) {
            why = key + " is a 32-bit number";
            return false;
        }
        if (key == "status") b.status = static_cast<uint32_t>(v);
        if (key == "error") b.error = static_cast<uint32_t>(v);
        if (key == "echo") b.echo = static_cast<int64_t>(v);
        if (key == "count") b.count = static_cast<int64_t>(v);
        return true;
    }
    if (key == "data") {
        b.data.clear();
        std::string item;
        std::istringstream items(value);
        while (std::getline(items, item, ',')) {
            if (!ParseNumber(item, 0xFFFFFFFFu, v) || b.data.size() >= 64) {
                why = "data is up to 64 comma-separated 32-bit numbers";
                return false;
            }
            b.data.push_back(static_cast<uint32_t>(v));
        }
        return true;
    }
    why = "unknown field " + key;
    return false;
}

std::string Trimmed(const std::string& s)
{
    size_t a = 0, e = s.size();
    while (a < e && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (e > a && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(a, e - a);
}

bool ParseLine(const std::string& line, Script& script, std::string& why)
{
    std::istringstream in(line);
    std::string codeText;
    in >> codeText;
    int code = ANY_CODE;
    uint64_t v = 0;
    if (codeText != "*") {
        if (!ParseNumber(codeText, 0xFF, v)) {
            why = "a line starts with a board test code (0 to 255, or 0x00 to 0xff) or *";
            return false;
        }
        code = static_cast<int>(v);
    }
    Behaviour b;
    std::string token;
    while (in >> token) {
        if (token == "silence") {
            b.silent = true;
            continue;
        }
        if (token == "endless") {
            b.endless = true;
            continue;
        }
        const size_t eq = token.find('=');
        if (eq == std::string::npos) {
            why = "expected field=value, silence or endless, got " + token;
            return false;
        }
        const std::string key = token.substr(0, eq);
        if (key == "raw") {
            // The raw text is everything after "raw=", blanks included.
            std::string rest;
            std::getline(in, rest);
            if (!Unescape(token.substr(eq + 1) + rest, b.rawText)) {
                why = "bad escape in raw text (use \\r \\n \\t \\\\ \\xHH)";
                return false;
            }
            b.raw = true;
            break;
        }
        if (!ParseField(key, token.substr(eq + 1), b, why)) return false;
    }
    script.byCode[code].push_back(std::move(b));
    return true;
}

}  // namespace

bool ParseScript(const std::string& text, Script& script, std::string& error)
{
    script = Script{};
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string t = Trimmed(line);
        if (t.empty() || t[0] == '#') continue;  // blank line or comment
        std::string why;
        if (!ParseLine(t, script, why)) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

Script DefaultScript()
{
    Script s;
    Behaviour pass;
    s.byCode[ANY_CODE].push_back(pass);
    Behaviour switches;
    switches.data = {2, 1, 3, 3, 2, 4, 5};
    s.byCode[3].push_back(switches);
    return s;
}

const Behaviour& Choose(const Script& script, int code, unsigned nth)
{
    static const Script fallback = DefaultScript();
    for (const Script* s : {&script, &fallback}) {
        for (int key : {code, ANY_CODE}) {
            auto it = s->byCode.find(key);
            if (it == s->byCode.end() || it->second.empty()) continue;
            const std::vector<Behaviour>& list = it->second;
            return list[nth < list.size() ? nth : list.size() - 1];
        }
    }
    return fallback.byCode.at(ANY_CODE).front();
}

std::string ReplyText(const Behaviour& b, int code)
{
    if (b.silent) return std::string();
    if (b.raw) return b.rawText;
    const uint32_t echo = b.echo >= 0 ? static_cast<uint32_t>(b.echo) : static_cast<uint32_t>(code);
    const uint32_t count =
        b.count >= 0 ? static_cast<uint32_t>(b.count) : static_cast<uint32_t>(b.data.size());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02x,%02x,%02x,%02x", echo, b.status, b.error, count);
    std::string text = buf;
    for (uint32_t word : b.data) {
        std::snprintf(buf, sizeof buf, ",%08x", word);
        text += buf;
    }
    text += '#';
    return text;
}

}  // namespace testboard
