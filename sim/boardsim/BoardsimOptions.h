// Command line of boardsim.
#pragma once

#include <string>
#include <vector>

#include "sim/boardsim/AnalogOptions.h"
#include "sim/boardsim/BoardTimeOptions.h"
#include "sim/boardsim/LineFaults.h"

namespace boardsim {

struct BoardsimOptions {
    std::string link;      // --link PATH: pseudo-terminal link; empty: the UART is not connected
    std::string image;     // --image ELF: firmware image; default: the loader agent of the build
    std::string flash;     // --flash FILE: flash contents kept across runs
    std::string sramDump;  // --sram-dump FILE: SRAM contents written at the end
    bool paced = false;    // --paced: UART bytes at the line rate the firmware programs
    bool help = false;     // --help
    bool version = false;  // --version
    int gdbPort = -1;      // --gdb PORT: debugger port on 127.0.0.1 (0: any free one); -1: none
    bool gdbWait = false;  // --gdb-wait: hold the core at reset until a debugger lets it run
    AnalogOptions analog;  // --analog FILE, --watch
    LineFaultOptions lineFaults;  // --line-faults LIST
    BoardTimeOptions boardTime;   // --cpu-time, --flash-timing, --line-latency (with --paced)
};

// False with a one-line message in error for an unknown option, a missing value, an argument
// that is not an option, or a board with nothing to show for itself (no --link, --watch or
// --gdb: its UART would be connected to nothing), or board time asked for without --paced.
bool parseOptions(const std::vector<std::string>& args, BoardsimOptions& out, std::string& error);
std::string usage(const std::string& defaultImage);

}  // namespace boardsim
