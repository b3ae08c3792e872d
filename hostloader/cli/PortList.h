// Which boards a many-boards command works on: --port given more than once, --ports FILE (one
// port a line) or --all-ports (every serial device `romlift-cli ports` lists), plus the
// options only such a command has (--yes, --json FILE). Everything else of the command line
// is left for the single-board options.
#pragma once

#include <string>
#include <vector>

namespace romlift {

struct GangRequest {
    std::vector<std::string> ports;  // --port values, then the --ports file's lines
    std::string portsFile;
    bool allPorts = false;
    bool yes = false;  // no confirmation for --all-ports
    std::string jsonPath;
    std::vector<std::string> rest;  // every other word, in order
};

// True when the words ask for the many-boards command: --port twice or more, --ports,
// --all-ports, or --json (the table of one board is a table too).
bool IsGangCommandLine(const std::vector<std::string>& args);

// Takes the many-boards options out of args (a value follows its option as the next word or
// after '='); false with *error for a missing value.
bool SplitGangOptions(const std::vector<std::string>& args, GangRequest* request,
                      std::string* error);

// The ports of a --ports file: one a line, surrounding blanks dropped, empty lines and lines
// starting with '#' skipped. False with *error when the file cannot be read.
bool ReadPortsFile(const std::string& path, std::vector<std::string>* ports, std::string* error);

// The serial devices of --all-ports: the devices COM1 to COM8 map to (through the settings
// file) that exist, then the USB serial devices, each device once (the built-in ports that
// `romlift-cli ports` lists as well are left out: they are as often a console as a board).
std::vector<std::string> AllSerialDevices(const std::string& settingsPath);

// Empty when no two names lead to the same device; else the message naming both.
std::string FindSharedDevice(const std::vector<std::string>& ports,
                             const std::string& settingsPath);

}  // namespace romlift
