#include "sim/boardsim/LineFaults.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace boardsim {

const char kLineFaultHelp[] =
    "  --line-faults LIST\n"
    "                    disturb the line: LIST is drop=P,corrupt=P,dup=P,seed=N,\n"
    "                    dir=both|rx|tx (any of them, separated by commas). P is a probability\n"
    "                    per byte from 0 to 1, N a whole number from 0 (default 1); rx: bytes\n"
    "                    to the board, tx: bytes from it (default both)\n";

namespace {

// A number from 0 to 1. One too small to represent (1e-400) is refused rather than read as 0,
// which would turn the fault off without a word.
bool probability(const std::string& text, double& out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !(v >= 0 && v <= 1)) return false;
    out = v;
    return true;
}

// A decimal or 0x-hexadecimal number that fits 64 bits, without a sign (strtoull would take
// -1 as the largest number).
bool seedValue(const std::string& text, uint64_t& out)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE) return false;
    out = v;
    return true;
}

}  // namespace

bool parseLineFaults(const std::string& text, LineFaultOptions& out, std::string& error)
{
    LineFaultOptions o;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        bool ok = eq != std::string::npos;
        if (ok && key == "drop") {
            ok = probability(value, o.drop);
        } else if (ok && key == "corrupt") {
            ok = probability(value, o.corrupt);
        } else if (ok && key == "dup") {
            ok = probability(value, o.dup);
        } else if (ok && key == "seed") {
            ok = seedValue(value, o.seed);
        } else if (ok && key == "dir") {
            ok = value == "both" || value == "rx" || value == "tx";
            o.toBoard = value != "tx";
            o.fromBoard = value != "rx";
        } else {
            ok = false;
        }
        if (!ok) {
            error = "--line-faults: bad item '" + item +
                    "' (drop=P,corrupt=P,dup=P,seed=N,dir=both|rx|tx)";
            return false;
        }
    }
    if (o.drop + o.corrupt + o.dup > 1) {
        error = "--line-faults: the probabilities add up to more than 1";
        return false;
    }
    out = o;
    return true;
}

bool takeLineFaultOption(const std::vector<std::string>& args, size_t& i, LineFaultOptions& out,
                         std::string& error)
{
    if (args[i] != "--line-faults") return false;
    if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].compare(0, 2, "--") == 0) {
        error = "--line-faults needs a value";
        return true;
    }
    parseLineFaults(args[++i], out, error);
    return true;
}

FaultyLine::FaultyLine(HostLine& inner, const LineFaultOptions& options)
    : inner_(inner), options_(options), rxRng_(options.seed),
      txRng_(options.seed ^ 0x9E3779B97F4A7C15ull)
{}

FaultyLine::Fault FaultyLine::draw(std::mt19937_64& rng, LineFaultCounts& counts)
{
    ++counts.bytes;
    const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    if (u < options_.drop) {
        ++counts.dropped;
        return Fault::Drop;
    }
    if (u < options_.drop + options_.corrupt) {
        ++counts.corrupted;
        return Fault::Corrupt;
    }
    if (u < options_.drop + options_.corrupt + options_.dup) {
        ++counts.duplicated;
        return Fault::Dup;
    }
    return Fault::None;
}

namespace {

// One to eight bits flipped: never zero, so a corrupted byte always differs.
uint8_t flipMask(std::mt19937_64& rng)
{
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 255)(rng));
}

}  // namespace

void FaultyLine::receive(std::vector<uint8_t>& out, size_t max)
{
    if (!options_.toBoard) {
        inner_.receive(out, max);
        return;
    }
    // Half of max, so that the duplicates fit as well.
    std::vector<uint8_t> clean;
    inner_.receive(clean, max > 1 ? max / 2 : max);
    for (uint8_t b : clean) {
        switch (draw(rxRng_, rx_)) {
        case Fault::Drop: break;
        case Fault::Corrupt: out.push_back(b ^ flipMask(rxRng_)); break;
        case Fault::Dup:
            out.push_back(b);
            out.push_back(b);
            break;
        case Fault::None: out.push_back(b); break;
        }
    }
}

size_t FaultyLine::send(const uint8_t* data, size_t count)
{
    if (!options_.fromBoard) return inner_.send(data, count);
    // Byte by byte, so that a line that takes only part of the bytes gets the rest retried.
    for (size_t i = 0; i < count; ++i) {
        uint8_t b = data[i];
        const Fault f = draw(txRng_, tx_);
        if (f == Fault::Drop) continue;
        if (f == Fault::Corrupt) b ^= flipMask(txRng_);
        if (inner_.send(&b, 1) != 1) return i;  // offered again later, and drawn again
        if (f == Fault::Dup) (void)inner_.send(&b, 1);
    }
    return count;
}

}  // namespace boardsim
