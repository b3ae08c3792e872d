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
// The station key beside the settings file, used when KeyFile names none.
inline constexpr const char DEFAULT_RECORDS_KEY_FILE[] = "Benchmate.key";

struct RecordsSettings {
    std::string database;  // an SQLite file or a PostgreSQL URL
    std::string spool;     // folder of records waiting for the database
    // The station key's file: KeyFile (a relative path is taken from the settings file's
    // folder), else DEFAULT_RECORDS_KEY_FILE beside the settings when there is one there.
    // Empty: no key, reports are not signed.
    std::string keyFile;
    std::string station;  // the station's name (the host name unless set)
};

RecordsSettings ReadRecordsSettings(const std::string& settingsPath);
