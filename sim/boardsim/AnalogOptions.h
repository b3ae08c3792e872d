// boardsim options of the analog block: --analog FILE and --watch.
#pragma once

#include <string>
#include <vector>

namespace boardsim {

struct AnalogOptions {
    std::string inputFile;  // --analog FILE: input of each multiplexer channel
    bool watch = false;     // --watch: print the adata results after every measuring pass
};

// Takes args[i] (and its value) if it is one of the analog options and returns true; error is
// set when the option lacks its value. False for any other argument.
bool takeAnalogOption(const std::vector<std::string>& args, size_t& i, AnalogOptions& options,
                      std::string& error);

// The --help lines of the analog options, with the input file format.
extern const char* const kAnalogHelp;

}  // namespace boardsim
