// Port names as operators know them ("COM1" .. "COM8", any case) mapped to devices of this
// machine. A name that is already a path ("/dev/ttyUSB0", "./com1") is used as it is. "COMn"
// is looked up in the program's settings file, section "Ports", key "COMn"; without an entry
// it maps to /dev/ttyUSB<n-1>, the first USB serial adapters. Anything else is tried as a
// device name under /dev.
#pragma once

#include <string>

namespace platform {

std::string ResolvePortDevice(const std::string& portName, const std::string& settingsPath);

}  // namespace platform
