// The end of a many-boards command: the table of every board (port, result, the line speed its
// connect agreed, bytes, time, the image's CRC-32) for the terminal, and the same as a JSON document for the line's own
// systems.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "hostloader/cli/GangBoard.h"

namespace romlift {

struct GangOutcome {
    std::string command;  // load, verify, erase
    std::string image;    // the image file; empty for an erase
    uint64_t imageBytes = 0;
    uint32_t imageCrc32 = 0;
    std::vector<std::string> ports;
    std::vector<BoardSnapshot> boards;  // one per port, finished
    bool interrupted = false;
    int exitStatus = 0;
};

// The table, one row per board, then "3 of 4 boards OK".
void PrintGangTable(const GangOutcome& outcome, std::ostream& out);

// The outcome as JSON text.
std::string GangJson(const GangOutcome& outcome);

}  // namespace romlift
