#include "station/dashboard/DashboardAccess.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <fstream>
#include <iterator>

namespace {

constexpr size_t kShortestToken = 16;
constexpr const char kCookieName[] = "benchmate_dashboard";

// Equal texts in a time that depends on neither text: their SHA-256 digests compared with
// the library's constant-time comparison, so not even the length is given away.
bool SameSecret(const std::string& a, const std::string& b)
{
    unsigned char da[EVP_MAX_MD_SIZE], db[EVP_MAX_MD_SIZE];
    unsigned int la = 0, lb = 0;
    if (!EVP_Digest(a.data(), a.size(), da, &la, EVP_sha256(), nullptr) ||
        !EVP_Digest(b.data(), b.size(), db, &lb, EVP_sha256(), nullptr) || la != lb)
        return false;
    return CRYPTO_memcmp(da, db, la) == 0;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.pop_back();
    return text;
}

// The value of the cookie name in a Cookie header ("a=1; name=value; b=2"), or empty.
std::string CookieValue(const std::string& header, const std::string& name)
{
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find(';', start);
        if (end == std::string::npos) end = header.size();
        std::string pair = header.substr(start, end - start);
        const size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? "" : pair.substr(first);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
        start = end + 1;
    }
    return "";
}

std::string RandomHex(size_t bytes)
{
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1)
        return "";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

}  // namespace

bool ReadDashboardToken(const std::string& path, std::string* token, std::string* problem)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *problem = "cannot read the token file " + path;
        return false;
    }
    *token = Trimmed(std::string(std::istreambuf_iterator<char>(in), {}));
    if (token->size() < kShortestToken) {
        *problem = "the token file " + path + " holds fewer than " +
                   std::to_string(kShortestToken) + " characters";
        return false;
    }
    return true;
}

DashboardAccess::DashboardAccess(std::string token) : token_(std::move(token))
{
    if (!token_.empty()) cookieValue_ = RandomHex(32);
}

bool DashboardAccess::Allows(const std::string& authorization, const std::string& cookie) const
{
    if (token_.empty()) return true;
    // "Bearer TOKEN", the scheme in any case (as HTTP has it).
    const std::string bearer = "bearer ";
    std::string scheme = authorization.substr(0, bearer.size());
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == bearer && SameSecret(authorization.substr(bearer.size()), token_)) return true;
    const std::string offered = CookieValue(cookie, kCookieName);
    return !offered.empty() && !cookieValue_.empty() && SameSecret(offered, cookieValue_);
}

bool DashboardAccess::TokenMatches(const std::string& offered) const
{
    return !token_.empty() && SameSecret(Trimmed(offered), token_);
}

std::string DashboardAccess::LoginCookie() const
{
    return std::string(kCookieName) + "=" + cookieValue_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool DashboardAccess::IsOpenPath(const std::string& path)
{
    return path == "/login" || path == "/assets/dashboard.css" || path == "/assets/icon.svg";
}

std::string DashboardAccess::SafeNext(const std::string& next)
{
    // A path of this server: one leading '/', no second one or backslash that a browser would
    // read as another host, no control characters.
    if (next.empty() || next[0] != '/' || (next.size() > 1 && (next[1] == '/' || next[1] == '\\')))
        return "/";
    for (unsigned char c : next)
        if (c < 0x20 || c == 0x7f || c == '\\') return "/";
    return next;
}
