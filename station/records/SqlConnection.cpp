// The numbers a database gives as text.
#include "station/records/SqlConnection.h"

#include <cstdlib>

long long SqlNumber(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }
