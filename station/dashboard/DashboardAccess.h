// Who may read the dashboard. Listening beyond 127.0.0.1 the server needs a token, and every
// request must carry it: as "Authorization: Bearer TOKEN" (programs), or as the cookie that
// the login page sets once the token was typed there (browsers). Tokens and cookies are
// compared in constant time; the token is never logged or shown.
#pragma once

#include <string>

// The one address that needs no token: only this machine reaches it.
inline constexpr const char DASHBOARD_DEFAULT_HOST[] = "127.0.0.1";
inline constexpr int DASHBOARD_DEFAULT_PORT = 8080;

// A token file's contents, trailing line ends and blanks removed. False with *problem when it
// cannot be read or holds fewer than 16 bytes (too easy to guess).
bool ReadDashboardToken(const std::string& path, std::string* token, std::string* problem);

class DashboardAccess {
public:
    // token empty: every request is let in.
    explicit DashboardAccess(std::string token);

    bool TokenRequired() const { return !token_.empty(); }

    // Whether a request with these header values (empty: none) is let in.
    bool Allows(const std::string& authorization, const std::string& cookie) const;

    // Whether text typed into the login page is the token.
    bool TokenMatches(const std::string& offered) const;

    // The Set-Cookie value that lets a browser in after the login page.
    std::string LoginCookie() const;

    // Paths every client may fetch: the login page and what it shows.
    static bool IsOpenPath(const std::string& path);

    // Where the login page sends a browser on: next when it is a path of this server, else "/".
    static std::string SafeNext(const std::string& next);

private:
    std::string token_;
    std::string cookieValue_;  // random for each run of the server
};
