#include "station/records/DatabaseLocation.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

const char* const kPostgresSchemes[] = {"postgresql://", "postgres://"};
const char kMask[] = "***";

size_t SchemeLength(const std::string& location)
{
    for (const char* scheme : kPostgresSchemes) {
        const size_t n = std::strlen(scheme);
        if (location.size() >= n && ::strncasecmp(location.c_str(), scheme, n) == 0) return n;
    }
    return 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX as its byte; a '%' that starts no such pair stays as it is.
std::string PercentDecoded(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const int high = i + 2 < text.size() && text[i] == '%' ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void AddSecret(std::vector<std::string>& secrets, const std::string& secret)
{
    for (const std::string& s : {secret, PercentDecoded(secret)})
        if (!s.empty() && s != kMask &&
            std::find(secrets.begin(), secrets.end(), s) == secrets.end())
            secrets.push_back(s);
}

// The password of the user information "user:password" that ends at rest[at] == '@'.
void AddUserPassword(std::vector<std::string>& secrets, const std::string& rest, size_t at)
{
    if (at == std::string::npos) return;
    const size_t colon = rest.find(':');
    if (colon != std::string::npos && colon < at)
        AddSecret(secrets, rest.substr(colon + 1, at - colon - 1));
}

// The last '@' of rest before position end (npos: anywhere).
size_t LastAtBefore(const std::string& rest, size_t end)
{
    if (end == 0) return std::string::npos;
    return rest.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
}

// "password=VALUE" anywhere, the key in any case, the value up to '&', a blank or the end.
void AddPasswordParameters(std::vector<std::string>& secrets, const std::string& location)
{
    const std::string key = "password=";
    for (size_t at = 0; at + key.size() <= location.size(); ++at) {
        if (::strncasecmp(location.c_str() + at, key.c_str(), key.size()) != 0) continue;
        const size_t value = at + key.size();
        size_t end = value;
        while (end < location.size() && location[end] != '&' &&
               !std::isspace(static_cast<unsigned char>(location[end])))
            ++end;
        AddSecret(secrets, location.substr(value, end - value));
    }
}

}  // namespace

bool IsPostgresLocation(const std::string& location) { return SchemeLength(location) > 0; }

std::string PostgresUrl(const std::string& location)
{
    const size_t n = SchemeLength(location);
    std::string url = location;
    for (size_t i = 0; i < n; ++i)
        url[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
    return url;
}

std::vector<std::string> LocationSecrets(const std::string& location)
{
    std::vector<std::string> secrets;
    AddPasswordParameters(secrets, location);
    const size_t scheme = SchemeLength(location);
    if (scheme == 0) return secrets;
    const std::string rest = location.substr(scheme);
    const size_t slash = rest.find('/'), query = rest.find('?');
    // The client library's reading: the first '@' before any '/'.
    const size_t first = rest.find('@');
    if (first < slash) AddUserPassword(secrets, rest, first);
    // A browser's reading: the last '@' of the authority (up to the first '/' or '?').
    AddUserPassword(secrets, rest, LastAtBefore(rest, std::min(slash, query)));
    // A password with an unescaped '/': the last '@' before the query.
    AddUserPassword(secrets, rest, LastAtBefore(rest, query));
    return secrets;
}

std::string MaskSecrets(const std::string& text, const std::string& location)
{
    std::vector<std::string> secrets = LocationSecrets(location);
    if (secrets.empty()) return text;
    std::sort(secrets.begin(), secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string out = text;
    for (const std::string& secret : secrets)
        for (size_t at = out.find(secret); at != std::string::npos;
             at = out.find(secret, at + std::strlen(kMask)))
            out.replace(at, secret.size(), kMask);
    // A quoted piece of a secret: what the client library quotes of a URL it split elsewhere.
    for (size_t open = out.find('"'); open != std::string::npos; open = out.find('"', open + 1)) {
        const size_t close = out.find('"', open + 1);
        if (close == std::string::npos) break;
        const std::string piece = out.substr(open + 1, close - open - 1);
        const bool secret = !piece.empty() && piece != kMask &&
                            std::any_of(secrets.begin(), secrets.end(), [&](const std::string& s) {
                                return s.find(piece) != std::string::npos;
                            });
        if (secret) out.replace(open + 1, piece.size(), kMask);
        open = out.find('"', open + 1);  // the closing quote
        if (open == std::string::npos) break;
    }
    return out;
}

std::string ShownLocation(const std::string& location) { return MaskSecrets(location, location); }
