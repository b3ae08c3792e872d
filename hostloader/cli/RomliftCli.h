// romlift-cli: connect, load, verify, read and erase from the command line with the loader
// engine that the window uses too.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace romlift {

// 130: stopped by Ctrl-C, as the shell reports a program ended by SIGINT.
enum CliExit { CLI_OK = 0, CLI_BOARD_FAILED = 1, CLI_USAGE = 2, CLI_INTERRUPTED = 130 };

// Runs one command line (args without the program name). Progress and messages go to err,
// listings to out. `errIsTerminal` chooses a redrawn progress bar over plain lines.
int RunCli(const std::vector<std::string>& args, platform::SerialSystem& serials, std::ostream& out,
           std::ostream& err, bool errIsTerminal);

}  // namespace romlift
