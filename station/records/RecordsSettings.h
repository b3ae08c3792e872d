// The station's records settings, section [Records] of its settings file.
#pragma once

#include <string>

inline constexpr const char RECORDS_SETTINGS_SECTION[] = "Records";
inline constexpr const char RECORDS_DATABASE_KEY[] = "Database";
inline constexpr const char RECORDS_SPOOL_KEY[] = "Spool";
inline constexpr const char RECORDS_KEY_FILE_KEY[] = "KeyFile";
inline constexpr const char RECORDS_STATION_KEY[] = "Station";

inline constexpr const char DEFAULT_RECORDS_DATABASE[] = "./Benchmate.db";
inline constexpr const char DEFAULT_RECORDS_SPOOL[] = "./BenchmateSpool";

struct RecordsSettings {
    std::string database;  // an SQLite file or a PostgreSQL URL
    std::string spool;     // folder of records waiting for the database
    std::string keyFile;   // the station key's file; empty: reports are not signed
    std::string station;   // the station's name (the host name unless set)
};

RecordsSettings ReadRecordsSettings(const std::string& settingsPath);
