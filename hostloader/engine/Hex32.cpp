#include "hostloader/engine/Hex32.h"

#include <cstdio>

namespace romlift {

std::string Hex32(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%08llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace romlift
