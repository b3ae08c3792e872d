#include "hostloader/cli/SerialDevices.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "platform/PortNames.h"
#include "platform/Profile.h"

namespace romlift {

namespace {

std::string FirstLine(const std::string& path)
{
    std::string line;
    std::ifstream in(path);
    if (in) std::getline(in, line);
    return line;
}

bool IsCharacterDevice(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

std::vector<SerialDevice> SystemSerialDevices(bool builtIn, const std::string& sysClassTty,
                                              const std::string& devDir)
{
    std::vector<SerialDevice> devices;
    DIR* dir = opendir(sysClassTty.c_str());
    if (!dir) return devices;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        const std::string sys = sysClassTty + "/" + name;
        SerialDevice d{devDir + "/" + name, ""};
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) {
            // The USB device's own description, where the system knows it.
            d.description = FirstLine(sys + "/device/../../product");
        } else if (builtIn && name.rfind("ttyS", 0) == 0) {
            const std::string type = FirstLine(sys + "/type");
            if (type.empty() || type == "0") continue;  // no UART behind the name
            d.description = "built-in serial port";
        } else {
            continue;
        }
        if (IsCharacterDevice(d.path)) devices.push_back(d);
    }
    closedir(dir);
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return a.path < b.path; });
    return devices;
}

void ListPorts(std::ostream& out, const std::string& settingsPath, const std::string& sysClassTty,
               const std::string& devDir)
{
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "COM" + std::to_string(n);
        const std::string device = platform::ResolvePortDevice(name, settingsPath);
        out << name << " -> " << device << (platform::FileExists(device) ? "" : " (missing)")
            << "\n";
    }
    for (const SerialDevice& d : SystemSerialDevices(true, sysClassTty, devDir))
        out << d.path << (d.description.empty() ? "" : "  " + d.description) << "\n";
}

}  // namespace romlift
