// The results database's schema and its migrations. The table schema_version holds one row
// per migration applied; a database is brought up to date inside one exclusive transaction,
// so stations starting together never migrate twice.
#pragma once

#include <string>

#include "station/records/SqlConnection.h"

// The version this program writes and reads.
int CurrentSchemaVersion();

// The version the database is at (0: empty). -1 with *error when it cannot be read.
int SchemaVersion(SqlConnection& db, std::string* error);

// Applies every migration the database lacks. False with *error (nothing changed) when one
// fails, or when the database is newer than this program knows.
bool MigrateSchema(SqlConnection& db, std::string* error);

// Applies the migrations up to version only (tests of the upgrade path).
bool MigrateSchemaTo(SqlConnection& db, int version, std::string* error);
