// Choosing the database from its location.
#include "SqlConnection.h"

#include "PostgresConnection.h"
#include "SqliteConnection.h"

bool IsPostgresLocation(const std::string& location)
{
    return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location, std::string* error)
{
    if (location.empty()) {
        *error = "no database given";
        return nullptr;
    }
    return IsPostgresLocation(location) ? OpenPostgresConnection(location, error)
                                        : OpenSqliteConnection(location, error);
}

std::string ShownLocation(const std::string& location)
{
    if (!IsPostgresLocation(location)) return location;
    // scheme://user:password@host...: the part between the first ':' after the scheme and '@'.
    const size_t start = location.find("://") + 3;
    const size_t at = location.find('@', start);
    if (at == std::string::npos) return location;
    const size_t colon = location.find(':', start);
    if (colon == std::string::npos || colon > at) return location;
    return location.substr(0, colon + 1) + "***" + location.substr(at);
}
