// The results database in an SQLite file (the default: one station on its own).
#pragma once

#include "station/records/SqlConnection.h"

std::unique_ptr<SqlConnection> OpenSqliteConnection(const std::string& path, DatabaseAbsent absent,
                                                    std::string* error);
