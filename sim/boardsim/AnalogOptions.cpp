#include "sim/boardsim/AnalogOptions.h"

namespace boardsim {

const char* const kAnalogHelp =
    "  --analog FILE     inputs of the analog multiplexer channels, one channel a line:\n"
    "                      CHANNEL VALUE [VALUE...]\n"
    "                    CHANNEL is 0..31 or a name: VCCA, AV0..AV9, AC0..AC9, AT0..AT9,\n"
    "                    INT_TEMP (the prefix AMUX_CH_ may stand before it). VALUE is the\n"
    "                    ADC count a conversion returns, 0..4095, decimal or 0x hex, limited\n"
    "                    to the full scale of the ADC mode (10-bit: 1023); several values are\n"
    "                    returned in turn, one per conversion. '#' starts a comment. A\n"
    "                    channel not listed reads 0.\n"
    "  --watch           after every measuring pass of the analog test program, print one\n"
    "                    line on standard output: the result of each adata entry before the\n"
    "                    end entry, in table order, as decimal numbers separated by blanks\n";

bool takeAnalogOption(const std::vector<std::string>& args, size_t& i, AnalogOptions& options,
                      std::string& error)
{
    if (args[i] == "--watch") {
        options.watch = true;
        return true;
    }
    if (args[i] != "--analog") return false;
    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].compare(0, 2, "--") == 0) {
        error = "--analog needs a value";
        return true;
    }
    options.inputFile = args[++i];
    return true;
}

}  // namespace boardsim
