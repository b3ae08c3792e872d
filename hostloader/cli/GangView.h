// What a many-boards command shows while its boards work. On a terminal: one line per board
// (port, phase, percent, bytes, rate, elapsed time), all redrawn in place, each cut to the
// terminal's width so that no line wraps and the redraw stays on its rows (more boards than
// the terminal has rows get the plain lines instead). Without a terminal
// (a log): a plain line "PORT: text" whenever a board's progress text changes, and one with
// its result when it ends (the engine's per-block status texts would only repeat).
// Only the thread that owns the view writes, one whole line at a time, so lines never mix.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "hostloader/cli/GangBoard.h"

namespace romlift {

// "/dev/ttyUSB0  Load     42%  110080/262144 bytes  5.5 KiB/s  0:20", the port padded to
// portWidth; a finished board shows "OK" or "failed: <status text>".
std::string FormatBoardRow(const std::string& port, const BoardSnapshot& board, size_t portWidth);

class GangView {
public:
    GangView(std::ostream& err, bool terminal, bool quiet, std::vector<std::string> ports);
    // The terminal's width in columns; by default asked of stderr at each redraw.
    void SetWidth(size_t columns) { fixedWidth_ = columns; }
    // Shows the boards' latest snapshots, one per port in the order given.
    void Update(const std::vector<BoardSnapshot>& boards);

private:
    std::ostream& err_;
    const bool terminal_;
    const bool quiet_;
    const std::vector<std::string> ports_;
    size_t portWidth_ = 0;
    size_t fixedWidth_ = 0;
    bool drawn_ = false;
    // What the plain lines last said of each board.
    std::vector<std::string> lastProgress_;
    std::vector<bool> lastFinished_;
};

}  // namespace romlift
