// One load through the host loader's own operations (CRomliftDlg on its control model, no
// view): connect, then "Load Memory" of an image file, timed; with the time the loader spent
// inside its serial calls (waiting for the line) kept apart from its own work.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace bench {

struct LoadResult {
    bool connected = false;
    bool checked = false;            // the connect agreed checked frames
    uint32_t baud = 57600;           // the line speed it agreed
    bool ok = false;                 // every block verified, progress at 100 %
    std::string status;              // the status line at the end
    double seconds = 0;              // "Load Memory" from click to return
    double threadCpuSeconds = 0;     // CPU time of the loading thread during it
    double inSerialSeconds = 0;      // wall time inside Read and Write calls during it
    uint64_t reads = 0, writes = 0;  // serial calls during it
    // Per write block after the first: the time from the previous block's answer to its own,
    // less the byte times of its frame on the wire and, when the host waited for each answer
    // before the next frame, of its answer too (what the board side and the host add).
    std::vector<double> blockExcessSeconds;
    bool overlapped = false;  // the load kept a block frame ahead (checked line)
    // From the last block frame sent to the end, and from the region checksum's frame to the
    // end (its answer); -1 when there was none.
    double afterLastBlockSeconds = -1;
    double checksumSeconds = -1;
};

// The q-quantile (0..1) of values (copied), 0 when there are none.
double quantile(std::vector<double> values, double q);

// Connects to `port` through `serials`, asking for `baud`, and loads `imagePath` at `base`
// (flash or SRAM).
LoadResult runLoad(platform::SerialSystem& serials, const std::string& port,
                   const std::string& imagePath, uint32_t base, bool flash, uint32_t baud = 57600);

// A file of `bytes` pseudo-random bytes (fixed seed) at `path`; false when it cannot be written.
bool writeImage(const std::string& path, uint64_t bytes);

double monotonicSeconds();
double threadCpuSeconds();

}  // namespace bench
