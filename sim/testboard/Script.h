// What the simulated test board answers, per board test code: the heartbeat byte, the delay
// before the reply, and the reply itself (status, error, data words, raw text, or silence).
// The script text format is described in README.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testboard {

constexpr int NO_HEARTBEAT = -1;
constexpr int ANY_CODE = -1;  // the "*" entry

struct Behaviour {
    int heartbeat = '+';     // byte value, or NO_HEARTBEAT
    uint32_t delayMs = 200;  // between heartbeat and reply
    bool silent = false;     // no reply at all
    bool endless = false;    // the reply is sent again and again, without end
    bool raw = false;        // send rawText instead of a formatted reply
    std::string rawText;
    int64_t echo = -1;  // echoed code; -1: the command's code
    uint32_t status = 0;
    uint32_t error = 0;
    std::vector<uint32_t> data;
    int64_t count = -1;  // data count sent; -1: the number of data words
};

// Behaviours by board test code. Several lines for one code are used in turn, one per
// command, the last one repeating.
struct Script {
    std::map<int, std::vector<Behaviour>> byCode;
};

// Reads a script. False with a message naming the line when the text is not a script.
bool ParseScript(const std::string& text, Script& script, std::string& error);

// The board without a script: every test passes after a short delay; the Switches test
// (code 3) reports switches 1 and 3 on and 2, 4 and 5 off.
Script DefaultScript();

// Picks the behaviour for the n-th command (0-based) of this code: the code's own lines, else
// the "*" lines, else the default board's.
const Behaviour& Choose(const Script& script, int code, unsigned nth);

// The reply text for a command with this code: "%02x,%02x,%02x,%02x" then ",%08x" per data
// word and "#", or the raw text; empty when silent.
std::string ReplyText(const Behaviour& b, int code);

}  // namespace testboard
