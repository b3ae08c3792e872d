#include "station/dashboard/Days.h"

#include <cstdio>

std::time_t NoonOf(const platform::LocalTime& t)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = 12;
    return timegm(&tm);
}

platform::LocalTime LocalTimeOf(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string DayOf(std::time_t t)
{
    const platform::LocalTime d = LocalTimeOf(t);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}
