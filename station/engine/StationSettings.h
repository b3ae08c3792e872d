// The station's settings file, ./Tallyrig.ini, and what the session and its drivers read from
// it: the port name, the set-up, and (Report.h, records/RecordsSettings.h) the report
// multiplier and the records. The set-up is chosen as
//     [Station]
//     Setup=full
// The standard set-up (any other value, or none) runs rows 2 to 6; the full set-up all eleven
// rows, and its panel shows the report button.
#pragma once

#include <cstddef>
#include <string>

inline constexpr const char STATION_SETTINGS_FILE[] = "./Tallyrig.ini";

inline constexpr const char SERIAL_SETTINGS_SECTION[] = "Serial";
inline constexpr const char SERIAL_PORT_KEY[] = "SerPort";
inline constexpr const char DEFAULT_SERIAL_PORT[] = "COM1";
// The settings buffer holds 10 characters: at most 9 of a stored name are used.
constexpr size_t SERIAL_SETTING_BUFFER = 10;

inline constexpr const char SETUP_SETTINGS_SECTION[] = "Station";
inline constexpr const char SETUP_KEY[] = "Setup";
inline constexpr const char SETUP_FULL[] = "full";

// Whether the settings file at path chooses the full set-up (the value in any case).
bool IsFullSetup(const std::string& settingsPath);

// The stored port name, or fallback when none is stored; at most its first 9 characters.
std::string StoredPortName(const std::string& settingsPath,
                           const std::string& fallback = DEFAULT_SERIAL_PORT);
