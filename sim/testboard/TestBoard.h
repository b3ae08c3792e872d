// The simulated test board on a pseudo-terminal: a symbolic link names the terminal the
// station opens; each command ("cc,nn[,pppppppp]...#") gets the heartbeat byte and, after the
// delay, the reply that the script sets for its code.
#pragma once

#include <atomic>
#include <string>

#include "sim/testboard/Script.h"

namespace testboard {

struct BoardOptions {
    std::string linkPath;
    Script script;
    bool verbose = false;  // one line per exchange on stderr
};

// Board test code of a command text (without its "#"); -1 when the text is not a command.
int CommandCode(const std::string& command);

// Creates the terminal and the link, then answers commands until `stop` is set. Removes the
// link before it returns. Non-zero (with a message on stderr) when the terminal or the link
// cannot be made.
int Serve(const BoardOptions& options, const std::atomic<bool>& stop);

}  // namespace testboard
