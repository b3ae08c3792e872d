// Choosing the database from its location: a PostgreSQL server by URL, else an SQLite file.
#pragma once

#include <memory>
#include <string>

#include "station/records/SqlConnection.h"

// Opens the database at location. Null with *error when it cannot be opened.
std::unique_ptr<SqlConnection> OpenSqlConnection(const std::string& location, std::string* error);
