#include "station/records/OpenDatabase.h"

#include "station/records/PostgresConnection.h"
#include "station/records/SqliteConnection.h"

std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location, std::string* error)
{
    if (location.empty()) {
        *error = "no database given";
        return nullptr;
    }
    return IsPostgresLocation(location) ? OpenPostgresConnection(location, error)
                                        : OpenSqliteConnection(location, error);
}
