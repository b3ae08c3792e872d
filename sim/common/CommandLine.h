// The command-line conventions the simulators share: options as "--name VALUE" or
// "--name=VALUE", flags without a value, no other arguments; "--help" describes every option
// and exits 0, "--version" prints the version, and a usage error is one line saying what is
// wrong, pointing to --help, with exit status 2.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace simcli {

constexpr int kUsageStatus = 2;

// Splits each "--name=VALUE" into "--name", "VALUE". False with a message in error for a
// flag given a value or for an argument that is not an option.
bool splitOptionValues(const std::vector<std::string>& args, const std::set<std::string>& flags,
                       std::vector<std::string>& out, std::string& error);

// Prints "PROGRAM: ERROR" and where the options are described on standard error; returns 2.
int usageError(const char* program, const std::string& error);

// "PROGRAM VERSION", one line.
std::string versionLine(const char* program);

}  // namespace simcli
