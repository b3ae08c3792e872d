// Line faults on the board's serial line: a HostLine wrapper that drops, corrupts or
// duplicates bytes with given probabilities, from a seeded generator, in either direction.
// boardsim's --line-faults option puts it between the UART and the pseudo-terminal.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/boardsim/HostLine.h"

namespace boardsim {

struct LineFaultOptions {
    double drop = 0;     // probability that a byte is lost
    double corrupt = 0;  // probability that a byte arrives with some bits flipped
    double dup = 0;      // probability that a byte arrives twice
    uint64_t seed = 1;
    bool toBoard = true;    // bytes the host sends (rx of the board)
    bool fromBoard = true;  // bytes the board sends (tx of the board)
    bool enabled() const { return drop > 0 || corrupt > 0 || dup > 0; }
};

// Reads "drop=P,corrupt=P,dup=P,seed=N,dir=both|rx|tx" (any subset, any order; P from 0 to 1).
bool parseLineFaults(const std::string& text, LineFaultOptions& out, std::string& error);

// Takes --line-faults LIST at args[i] (advancing i past the value); false when args[i] is not
// that option. A bad value leaves a message in error.
bool takeLineFaultOption(const std::vector<std::string>& args, size_t& i, LineFaultOptions& out,
                         std::string& error);

extern const char kLineFaultHelp[];

// What the faulty line did, per direction.
struct LineFaultCounts {
    uint64_t bytes = 0, dropped = 0, corrupted = 0, duplicated = 0;
};

class FaultyLine : public HostLine {
public:
    FaultyLine(HostLine& inner, const LineFaultOptions& options);

    void receive(std::vector<uint8_t>& out, size_t max) override;
    size_t send(const uint8_t* data, size_t count) override;
    uint32_t hostBaud() const override { return inner_.hostBaud(); }

    const LineFaultCounts& toBoardCounts() const { return rx_; }
    const LineFaultCounts& fromBoardCounts() const { return tx_; }

private:
    enum class Fault { None, Drop, Corrupt, Dup };
    Fault draw(std::mt19937_64& rng, LineFaultCounts& counts);

    HostLine& inner_;
    LineFaultOptions options_;
    // One generator per direction, so that what each direction suffers does not depend on how
    // the two interleave in time.
    std::mt19937_64 rxRng_, txRng_;
    LineFaultCounts rx_, tx_;
};

}  // namespace boardsim
