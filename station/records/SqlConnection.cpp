// Database locations and the numbers a database gives as text.
#include "station/records/SqlConnection.h"

#include <algorithm>
#include <cstdlib>

bool IsPostgresLocation(const std::string& location)
{
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

long long SqlNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

std::string ShownLocation(const std::string& location)
{
    if (!IsPostgresLocation(location)) return location;
    std::string shown = location;
    // scheme://user:password@host...: the part between the first ':' after the scheme and '@'.
    const size_t start = shown.find("://") + 3;
    const size_t at = shown.find('@', start);
    const size_t colon = shown.find(':', start);
    if (at != std::string::npos && colon != std::string::npos && colon < at)
        shown = shown.substr(0, colon + 1) + "***" + shown.substr(at);
    // ...?password=...&...
    for (size_t p = shown.find("password="); p != std::string::npos;
         p = shown.find("password=", p + 1)) {
        const size_t value = p + 9;
        const size_t end = std::min(shown.find('&', value), shown.size());
        shown.replace(value, end - value, "***");
    }
    return shown;
}
