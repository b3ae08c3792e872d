#include "station/records/RecordsSettings.h"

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

}  // namespace

RecordsSettings ReadRecordsSettings(const std::string& path)
{
    RecordsSettings s;
    s.database = Setting(RECORDS_DATABASE_KEY, DEFAULT_RECORDS_DATABASE, path);
    s.spool = Setting(RECORDS_SPOOL_KEY, DEFAULT_RECORDS_SPOOL, path);
    s.keyFile = Setting(RECORDS_KEY_FILE_KEY, "", path);
    s.station = Setting(RECORDS_STATION_KEY, HostName(), path);
    return s;
}
