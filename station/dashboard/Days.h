// Days of the calendar as the records write them ("YYYY-MM-DD"), counted on noon UTC of each
// day: no leap second or time zone can move a day's noon into another day.
#pragma once

#include <ctime>
#include <string>

#include "platform/Clock.h"

// Noon of the day of t (its time of day is not looked at).
std::time_t NoonOf(const platform::LocalTime& t);
// The day and time of a moment counted so (UTC, no time zone).
platform::LocalTime LocalTimeOf(std::time_t t);
// "YYYY-MM-DD" of the moment.
std::string DayOf(std::time_t t);
