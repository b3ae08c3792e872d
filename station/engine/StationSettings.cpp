#include "station/engine/StationSettings.h"

#include <cctype>

#include "platform/Profile.h"

bool IsFullSetup(const std::string& settingsPath)
{
    std::string value =
        platform::GetProfileString(SETUP_SETTINGS_SECTION, SETUP_KEY, "", 16, settingsPath);
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value == SETUP_FULL;
}

std::string StoredPortName(const std::string& settingsPath, const std::string& fallback)
{
    return platform::GetProfileString(SERIAL_SETTINGS_SECTION, SERIAL_PORT_KEY, fallback,
                                      SERIAL_SETTING_BUFFER, settingsPath);
}
