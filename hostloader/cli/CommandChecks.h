// What a command line of romlift-cli asks for, checked before anything goes on the line: the
// command's words and options, then what it will work on (the image, the ranges it touches,
// the output file). Whatever is refused here gives exit status 2 and touches no board.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostloader/cli/CliOptions.h"
#include "hostloader/cli/OutputFile.h"
#include "hostloader/engine/LoadableImage.h"

namespace romlift {

struct CommandProblem {
    bool usage = false;  // a command line that does not work: the message points to --help
    std::string why;
};

// A known command with the operands and the options it needs (ports included).
bool CheckCommandWords(const CliOptions& options, CommandProblem* problem);

// What a one-board command works on, ready before the board is connected.
struct PreparedCommand {
    LoadableImage image;  // load and verify
    OutputFile output;    // read: the temporary file beside OUT
    uint64_t bytes = 0;   // the bytes the command covers
};

// Reads and judges the image, checks every range against the board's memory (unless
// --force), creates read's output file; false with the problem otherwise.
bool PrepareCommand(const CliOptions& options, PreparedCommand* prepared, CommandProblem* problem);

// The erase range of the options: above its base and below FFFFFFFF.
bool CheckEraseRange(const CliOptions& options, CommandProblem* problem);

// An address range [start, end) of a command.
struct MemorySpan {
    uint32_t start = 0;
    uint64_t end = 0;
};
// The ranges a load or verify of `image` writes or compares (a raw image from --base).
std::vector<MemorySpan> ImageSpans(const CliOptions& options, const LoadableImage& image);
// Empty when every range the command sends lies in the board's memory (or --force is given);
// else the refusal. `imageSpans`: what a load or verify touches.
std::string CheckRanges(const CliOptions& options, const std::vector<MemorySpan>& imageSpans);

}  // namespace romlift
