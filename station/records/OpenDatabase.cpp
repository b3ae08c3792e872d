#include "station/records/OpenDatabase.h"

#include "station/records/PostgresConnection.h"
#include "station/records/SqliteConnection.h"

std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location, std::string* error,
                                                 DatabaseAbsent absent)
{
    if (location.empty()) {
        *error = "no database given";
        return nullptr;
    }
    // A server's database is made by its administrator, never by a connection.
    return IsPostgresLocation(location) ? OpenPostgresConnection(location, error)
                                        : OpenSqliteConnection(location, absent, error);
}
