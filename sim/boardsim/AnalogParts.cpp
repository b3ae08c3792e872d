#include "sim/boardsim/AnalogParts.h"

#include <fstream>

#include <signal.h>
#include <unistd.h>

namespace boardsim {

bool AnalogParts::attach(Board& board, const AnalogOptions& options, std::FILE* watchOut,
                         std::string& error)
{
    if (!options.inputFile.empty()) {
        std::ifstream in(options.inputFile);
        if (!in) {
            error = "cannot read analog input file " + options.inputFile;
            return false;
        }
        std::vector<AnalogInputLine> lines;
        if (!parseAnalogInputs(in, lines, error)) {
            error = options.inputFile + ": " + error;
            return false;
        }
        for (AnalogInputLine& line : lines) analog_.setInput(line.channel, std::move(line.values));
    }
    if (options.watch) {
        uint32_t adata = 0;
        if (!board.image().symbol("adata", adata)) {
            error = "--watch needs an image with the channel table adata (the analog test program)";
            return false;
        }
        watch_ = std::make_unique<AnalogWatch>(board.machine(), adata, watchOut);
        watch_->attach(analog_);
        // Nobody reads the lines any more (e.g. the pipe into head closed): end boardsim as
        // SIGTERM would.
        watch_->setOutputLost([] { kill(getpid(), SIGTERM); });
    }
    board.addPeripheral(AnalogBlock::kBase, AnalogBlock::kSize, analog_);
    board.addPeripheral(InterruptController::kBase, InterruptController::kSize, interrupts_);
    board.addPeripheral(Nvic::kBase, Nvic::kSize, nvic_);
    return true;
}

}  // namespace boardsim
