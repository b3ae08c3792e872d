// Choosing the database from its location: a PostgreSQL server by URL, else an SQLite file.
#pragma once

#include <memory>
#include <string>

#include "station/records/SqlConnection.h"

// Opens the database at location (DatabaseLocation.h). Null with *error when it cannot be
// opened. Every error the connection gives has the location's password masked.
std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location, std::string* error,
                                                 DatabaseAbsent absent = DatabaseAbsent::Create);
