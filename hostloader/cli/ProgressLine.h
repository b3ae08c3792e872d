// One line of romlift-cli's progress display, fitted to the terminal's width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace romlift {

struct ProgressState {
    std::string phase;       // "Erase", "Load", "Verify", "Read"
    uint64_t done = 0;       // bytes of the phase done so far
    uint64_t total = 0;      // bytes of the whole phase
    double seconds = 0;      // since the phase began
    bool estimate = true;    // show the time left (loads, verifies, reads)
    uint64_t lineBytes = 0;  // bytes on the line so far (both ways), 0: not shown
};

// "Load   [##########..........]  42%  29400/70000 bytes  0:03 elapsed  0:04 left  8.6 KiB/s"
// (with line bytes: "29400/70000 bytes, 9120 on the line"),
// at most width - 1 characters: the rate goes first, then the bar shrinks, then the byte
// counts, the time left and the elapsed time go, until it fits. Rates and the time
// left appear once a second has passed, so the first answers of a phase do not show absurd
// figures.
std::string FormatProgressLine(const ProgressState& state, size_t width);

// "1.5 MiB/s", "812.0 KiB/s", "96 B/s".
std::string FormatRate(double bytesPerSecond);
// "0:07", "12:30", "1:02:03".
std::string FormatDuration(double seconds);

}  // namespace romlift
