#include "hostloader/cli/PortList.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

#include "hostloader/cli/SerialDevices.h"
#include "platform/PortNames.h"
#include "platform/RegularFile.h"

namespace romlift {

namespace {

// An option only the many-boards command has (--port: one that it takes many times).
struct GangOption {
    const char* name;
    bool takesValue;
};
constexpr GangOption GANG_OPTIONS[] = {{"--port", true},
                                       {"--ports", true},
                                       {"--all-ports", false},
                                       {"--yes", false},
                                       {"--json", true}};

// The many-boards option `word` names ("--json" or "--json=FILE", the value then in
// *inlineValue), or nullptr.
const GangOption* FindOption(const std::string& word, std::string* inlineValue, bool* hasInline)
{
    const size_t eq = word.find('=');
    const std::string name =
        word.rfind("--", 0) == 0 && eq != std::string::npos ? word.substr(0, eq) : word;
    *hasInline = name.size() != word.size();
    if (*hasInline) *inlineValue = word.substr(eq + 1);
    for (const GangOption& o : GANG_OPTIONS)
        if (name == o.name) return &o;
    return nullptr;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The device a name leads to, links followed, for telling two names of one device apart.
std::string DeviceIdentity(const std::string& port, const std::string& settingsPath)
{
    const std::string device = platform::ResolvePortDevice(port, settingsPath);
    char real[PATH_MAX];
    return realpath(device.c_str(), real) ? std::string(real) : device;
}

}  // namespace

bool IsGangCommandLine(const std::vector<std::string>& args)
{
    int ports = 0;
    for (const std::string& a : args) {
        if (a == "--") break;
        std::string value;
        bool hasInline = false;
        const GangOption* o = FindOption(a, &value, &hasInline);
        if (!o) continue;
        const std::string name = o->name;
        if (name == "--ports" || name == "--all-ports" || name == "--json") return true;
        if (name == "--port") ++ports;
    }
    return ports > 1;
}

bool SplitGangOptions(const std::vector<std::string>& args, GangRequest* r, std::string* error)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string value;
        bool hasInline = false;
        const GangOption* o = optionsEnded ? nullptr : FindOption(args[i], &value, &hasInline);
        if (args[i] == "--") optionsEnded = true;
        if (!o) {
            r->rest.push_back(args[i]);
            continue;
        }
        const std::string name = o->name;
        if (o->takesValue && !hasInline) {
            if (i + 1 >= args.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (!o->takesValue && hasInline) {
            *error = name + " takes no value";
            return false;
        }
        if (o->takesValue && value.empty()) {
            *error = name + " needs a value";
            return false;
        }
        if (name == "--port") r->ports.push_back(value);
        if (name == "--ports") {
            if (!r->portsFile.empty()) {
                *error = "--ports given twice";
                return false;
            }
            r->portsFile = value;
        }
        if (name == "--all-ports") r->allPorts = true;
        if (name == "--yes") r->yes = true;
        if (name == "--json") r->jsonPath = value;
    }
    return true;
}

bool ReadPortsFile(const std::string& path, std::vector<std::string>* ports, std::string* error)
{
    std::string text;
    // A list of ports is small: anything bigger is not one.
    if (!platform::ReadRegularFile(path, 1 << 20, &text, error)) return false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        if (!line.empty() && line[0] != '#') ports->push_back(line);
        start = end + 1;
    }
    return true;
}

std::vector<std::string> AllSerialDevices(const std::string& settingsPath)
{
    std::vector<std::string> devices;
    std::vector<std::string> seen;
    auto add = [&](const std::string& device) {
        struct stat st {};
        if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return;
        const std::string identity = DeviceIdentity(device, settingsPath);
        if (std::find(seen.begin(), seen.end(), identity) != seen.end()) return;
        seen.push_back(identity);
        devices.push_back(device);
    };
    for (int n = 1; n <= 8; ++n)
        add(platform::ResolvePortDevice("COM" + std::to_string(n), settingsPath));
    // USB adapters only: a built-in port is as often a console or a modem as a board.
    for (const SerialDevice& usb : SystemSerialDevices(false)) add(usb.path);
    return devices;
}

std::string FindSharedDevice(const std::vector<std::string>& ports, const std::string& settingsPath)
{
    std::map<std::string, std::string> byDevice;
    for (const std::string& port : ports) {
        const std::string identity = DeviceIdentity(port, settingsPath);
        auto [it, added] = byDevice.emplace(identity, port);
        if (!added)
            return it->second == port ? "port " + port + " given twice"
                                      : "ports " + it->second + " and " + port +
                                            " are the same device (" + identity + ")";
    }
    return "";
}

}  // namespace romlift
