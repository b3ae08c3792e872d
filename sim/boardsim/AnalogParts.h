// The analog block, interrupt controller and NVIC registers of the emulated board, set up as
// the boardsim options --analog FILE and --watch ask.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "sim/boardsim/AnalogBlock.h"
#include "sim/boardsim/AnalogOptions.h"
#include "sim/boardsim/AnalogWatch.h"
#include "sim/boardsim/Board.h"
#include "sim/boardsim/InterruptRegs.h"

namespace boardsim {

class AnalogParts {
public:
    // Maps the devices into the board and applies the options; call after Board::loadImage
    // (the watch needs the image's symbol adata). False with a reason on a bad input file or a
    // watch of an image without adata.
    bool attach(Board& board, const AnalogOptions& options, std::FILE* watchOut,
                std::string& error);

    AnalogBlock& analog() { return analog_; }
    InterruptController& interrupts() { return interrupts_; }
    Nvic& nvic() { return nvic_; }

private:
    AnalogBlock analog_;
    InterruptController interrupts_;
    Nvic nvic_;
    std::unique_ptr<AnalogWatch> watch_;
};

}  // namespace boardsim
