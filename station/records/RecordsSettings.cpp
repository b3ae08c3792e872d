#include "station/records/RecordsSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Profile.h"

namespace {

constexpr size_t kLongestSetting = 4096;

std::string Setting(const char* key, const std::string& fallback, const std::string& path)
{
    const std::string value =
        platform::GetProfileString(RECORDS_SETTINGS_SECTION, key, "", kLongestSetting, path);
    return value.empty() ? fallback : value;
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "station";
    return name;
}

// path as seen from the settings file's folder.
std::string BesideSettings(const std::string& path, const std::string& settingsPath)
{
    if (path.empty() || path[0] == '/') return path;
    const size_t slash = settingsPath.find_last_of('/');
    if (slash == std::string::npos || settingsPath.compare(0, slash, ".") == 0) return path;
    return settingsPath.substr(0, slash + 1) + path;
}

std::string KeyFile(const std::string& settingsPath)
{
    const std::string named = Setting(RECORDS_KEY_FILE_KEY, "", settingsPath);
    if (!named.empty()) return BesideSettings(named, settingsPath);
    // Whatever lies at the default name counts (a checker then refuses what is no key file).
    const std::string fallback = BesideSettings(DEFAULT_RECORDS_KEY_FILE, settingsPath);
    struct stat st {};
    return ::lstat(fallback.c_str(), &st) == 0 ? fallback : std::string();
}

}  // namespace

RecordsSettings ReadRecordsSettings(const std::string& path)
{
    RecordsSettings s;
    s.database = Setting(RECORDS_DATABASE_KEY, DEFAULT_RECORDS_DATABASE, path);
    s.spool = Setting(RECORDS_SPOOL_KEY, DEFAULT_RECORDS_SPOOL, path);
    s.keyFile = KeyFile(path);
    s.station = Setting(RECORDS_STATION_KEY, HostName(), path);
    return s;
}
