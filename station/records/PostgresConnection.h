// The results database on a PostgreSQL server (a line of stations writing to one place).
#pragma once

#include "station/records/SqlConnection.h"

std::unique_ptr<SqlConnection> OpenPostgresConnection(const std::string& url, std::string* error);
