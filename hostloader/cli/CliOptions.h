// romlift-cli's command line: options may stand before or after the command.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace romlift {

struct CliOptions {
    bool help = false;
    bool version = false;
    std::string command;                // load, erase, verify, read, ports
    std::string file;                   // the image (load, verify) or the output file (read)
    std::vector<std::string> operands;  // every word after the command that is no option
    std::string port;
    bool portGiven = false;
    int32_t flash = 1;  // 1: flash (the default), 0: SRAM
    bool quiet = false;
    bool chip = false;
    bool baseGiven = false;
    uint32_t base = 0;
    std::string baseDigits;  // hexadecimal digits only, as the window's address boxes hold
    bool upperGiven = false;
    uint32_t upper = 0;
    std::string upperDigits;
    bool lengthGiven = false;
    uint32_t length = 0;
    int retries = 0;
    std::string format;      // empty: by the file's content; else raw, hex, srec, elf
    bool force = false;      // send regions that lie outside the board's memory map
    uint32_t baud = 57600;   // --baud: the line speed after connecting
    bool noCheck = false;    // --no-check: no region checksum at the end of a load
    bool unchecked = false;  // --unchecked: plain frames, checked frames not asked for
    // --require-checked (or [Serial] RequireChecked=1): no work on a plain line.
    bool requireChecked = false;
    bool full = false;  // --full: every sector erased and written, none compared first
    // --no-compress: plain blocks only; --compress: compressed ones whatever the settings
    // file says ([Load] Compress=0); neither: as the settings file says (default on).
    bool noCompress = false;
    bool compress = false;
};

// Hexadecimal, with or without 0x, at most 8 digits.
bool ParseAddressArg(const std::string& text, uint32_t* value, std::string* digits);
// Decimal, or hexadecimal after 0x, optionally followed by K (1024) or M (1024 * 1024); the
// value must fit in 32 bits.
bool ParseLengthArg(const std::string& text, uint32_t* value);

// False with *error when the words do not form a command line (unknown option, missing or
// malformed value). A value follows its option as the next word or after '=' (--port=COM3).
// Which options a command needs is checked by the command.
bool ParseCliOptions(const std::vector<std::string>& args, CliOptions* options, std::string* error);

// A command line that does not work, on one line, and one that asks for what is refused:
// each gives the usage exit status.
int UsageError(std::ostream& err, const std::string& why);
int Refusal(std::ostream& err, const std::string& why);

// False with *error when the command is given too few or too many operands (ports and erase
// take none, load, verify and read take one file). The command must be a known one.
bool CheckOperands(const CliOptions& options, std::string* error);

}  // namespace romlift
