// Serial devices on POSIX terminals (termios): exclusive open with flock, raw 8N1 without flow
// control, DTR and RTS held off, read and write time-outs exactly as SerialTimeouts says.
#pragma once

#include <string>

#include "platform/SerialPort.h"

namespace platform {

class PosixSerialSystem : public SerialSystem {
public:
    // Port names are mapped to devices through `settingsPath` (see PortNames.h).
    explicit PosixSerialSystem(std::string settingsPath) : settingsPath_(std::move(settingsPath)) {}
    std::unique_ptr<SerialPort> Open(const std::string& name, std::string* error) override;

private:
    std::string settingsPath_;
};

}  // namespace platform
