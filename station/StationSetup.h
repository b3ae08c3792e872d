// Which set-up the panel starts in. The standard set-up shows rows 2 to 6 and hides the
// report button; the full set-up shows all eleven rows and the report button. Chosen in the
// station's settings file:
//     [Station]
//     Setup=full
// Any other value, or none, is the standard set-up.
#pragma once

#include <string>

inline constexpr const char SETUP_SETTINGS_SECTION[] = "Station";
inline constexpr const char SETUP_KEY[] = "Setup";
inline constexpr const char SETUP_FULL[] = "full";

// Whether the settings file at path chooses the full set-up (the value in any case).
bool IsFullSetup(const std::string& settingsPath);
