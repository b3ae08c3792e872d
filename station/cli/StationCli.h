// benchmate-cli: the board test station for a terminal, on the session engine alone (no
// window toolkit, no control model). It reads the same ./Tallyrig.ini and writes the same
// dated report, signature and record as the Benchmate window.
#pragma once

#include <string>
#include <vector>

#include "station/cli/CliArguments.h"

constexpr int CLI_ALL_PASSED = 0;           // every row run passed
constexpr int CLI_NOT_ALL_PASSED = 1;       // a row failed or has no verdict
constexpr int CLI_USAGE_OR_FILE_ERROR = 2;  // a usage error, a port or a file that failed
// An interrupted session ends with 128 + the signal: 130 for Ctrl-C.

// The whole program on its arguments (without the program's name); gives the exit status.
int RunStationCli(const std::vector<std::string>& args);
