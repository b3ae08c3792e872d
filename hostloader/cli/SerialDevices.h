// The machine's serial devices as the kernel lists them, and romlift-cli's `ports` command.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace romlift {

struct SerialDevice {
    std::string path;         // /dev/ttyUSB0
    std::string description;  // the USB adapter's own name, "built-in serial port", or empty
};

// USB serial adapters (ttyUSB*, ttyACM*, with the adapter's name where the system knows it)
// and, with `builtIn`, the built-in ports that have a UART behind them (ttyS* whose type is
// not 0: the kernel keeps a ttyS name for every possible port, most without hardware), each
// only when its device exists; sorted by path. sysClassTty and devDir: where the kernel lists
// them and where their devices are.
std::vector<SerialDevice> SystemSerialDevices(bool builtIn,
                                              const std::string& sysClassTty = "/sys/class/tty",
                                              const std::string& devDir = "/dev");

// `romlift-cli ports`: COM1 to COM8 with the device each maps to (and whether it exists),
// then the system's serial devices, built-in ports included.
void ListPorts(std::ostream& out, const std::string& settingsPath,
               const std::string& sysClassTty = "/sys/class/tty",
               const std::string& devDir = "/dev");

}  // namespace romlift
