#include "sim/boardsim/BoardTimeOptions.h"

#include <cmath>
#include <cstdlib>

namespace boardsim {

bool parseDuration(const std::string& text, int64_t& ns)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || !(value >= 0) || std::isinf(value)) return false;
    const std::string unit = end;
    double scale = 0;
    if (unit == "ns")
        scale = 1;
    else if (unit == "us")
        scale = 1e3;
    else if (unit == "ms")
        scale = 1e6;
    else if (unit == "s")
        scale = 1e9;
    else
        return false;
    const double total = value * scale;
    if (total > 3.6e12) return false;  // an hour is more than any part takes
    ns = static_cast<int64_t>(std::llround(total));
    return true;
}

bool parseFlashTiming(const std::string& text, FlashTiming& out, std::string& error)
{
    if (text == "none") {
        out = FlashTiming{};
        return true;
    }
    FlashTiming timing = FlashTiming::typical();
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const std::string item = text.substr(at, comma == std::string::npos ? comma : comma - at);
        const size_t eq = item.find('=');
        int64_t ns = 0;
        const std::string key = item.substr(0, eq);
        if (eq == std::string::npos || !parseDuration(item.substr(eq + 1), ns)) {
            error = "--flash-timing: '" + item + "' is not NAME=DURATION (e.g. sector=300ms)";
            return false;
        }
        if (key == "program")
            timing.programNs = ns;
        else if (key == "sector")
            timing.sectorEraseNs = ns;
        else if (key == "chip")
            timing.chipEraseNs = ns;
        else {
            error = "--flash-timing: unknown name '" + key + "' (program, sector, chip)";
            return false;
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    out = timing;
    return true;
}

bool parseCpuTime(const std::string& text, double& cyclesPerInstruction, std::string& error)
{
    if (text == "none") {
        cyclesPerInstruction = 0;
        return true;
    }
    if (text.compare(0, 4, "cpi=") == 0) {
        const char* begin = text.c_str() + 4;
        char* end = nullptr;
        const double value = std::strtod(begin, &end);
        if (end != begin && *end == '\0' && value > 0 && value <= 100) {
            cyclesPerInstruction = value;
            return true;
        }
    }
    error = "--cpu-time needs none or cpi=N (cycles per instruction, 0 < N <= 100), not " + text;
    return false;
}

bool takeBoardTimeOption(const std::vector<std::string>& args, size_t& i, BoardTimeOptions& out,
                         std::string& error)
{
    const std::string& a = args[i];
    if (a != "--cpu-time" && a != "--flash-timing" && a != "--line-latency") return false;
    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].compare(0, 2, "--") == 0) {
        error = a + " needs a value";
        return true;
    }
    const std::string& value = args[++i];
    out.given = true;
    if (a == "--cpu-time") {
        parseCpuTime(value, out.cyclesPerInstruction, error);
    } else if (a == "--flash-timing") {
        parseFlashTiming(value, out.flash, error);
    } else if (!parseDuration(value, out.lineLatencyNs)) {
        error = "--line-latency needs a duration such as 1ms, not " + value;
    }
    return true;
}

const char kBoardTimeHelp[] =
    "  --cpu-time cpi=N|none  with --paced: instructions take N cycles of the 22 MHz core\n"
    "                    (default cpi=3); none: no board time\n"
    "  --flash-timing LIST|none  with --paced: how long the flash part is busy,\n"
    "                    program=D,sector=D,chip=D (default program=16us,sector=300ms,\n"
    "                    chip=40s, a typical 128 Mbit NOR part); none: at once\n"
    "  --line-latency D  with --paced: bytes reach the host in packets of 62 or after D, as\n"
    "                    a USB serial adapter's latency timer sends them (e.g. 1ms)\n";

}  // namespace boardsim
