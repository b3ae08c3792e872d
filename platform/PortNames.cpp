#include "platform/PortNames.h"

#include <cctype>

#include "platform/Profile.h"

namespace platform {

namespace {

// The n of "COMn" (any case, n from 1 on), or 0 when the name is not of that form.
unsigned ComNumber(const std::string& name)
{
    if (name.size() < 4) return 0;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
    unsigned n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        n = n * 10 + static_cast<unsigned>(name[i] - '0');
        if (n > 9999) return 0;
    }
    return n;
}

}  // namespace

std::string ResolvePortDevice(const std::string& portName, const std::string& settingsPath)
{
    if (portName.empty()) return std::string();
    if (portName.find('/') != std::string::npos) return portName;
    unsigned n = ComNumber(portName);
    if (n == 0) return "/dev/" + portName;
    const std::string key = "COM" + std::to_string(n);
    const std::string fallback = "/dev/ttyUSB" + std::to_string(n - 1);
    std::string mapped = GetProfileString("Ports", key, fallback, 4096, settingsPath);
    return mapped.empty() ? fallback : mapped;
}

}  // namespace platform
