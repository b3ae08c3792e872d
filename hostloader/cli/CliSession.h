// One romlift-cli command on a connected board: the engine operation it asks for (load,
// verify, read, erase), then what the user is told at its end (the summary, the failure with
// any line error, or what an interruption left done) and the exit status.
#pragma once

#include <ostream>

#include "hostloader/cli/CliOptions.h"
#include "hostloader/cli/CommandChecks.h"
#include "hostloader/cli/ProgressPrinter.h"
#include "hostloader/engine/LoaderEngine.h"

namespace romlift {

class CliSession {
public:
    CliSession(LoaderEngine& engine, ProgressPrinter& printer, const CliOptions& options,
               PreparedCommand& prepared)
        : engine_(engine), printer_(printer), o_(options), prepared_(prepared)
    {}

    // Carries out the command; Ctrl-C asks the engine to stop after its current frame.
    OperationResult Run();
    // Prints how the command ended and gives the exit status (the result of Run, after
    // `seconds`); commits read's output file when the read was whole.
    int Conclude(const OperationResult& result, double seconds, std::ostream& err);

private:
    OperationResult Load();
    OperationResult Verify();
    OperationResult Read();
    OperationResult Erase();
    // The region headings, once per command, and the printer set to count the whole image.
    void ShowRegions();
    // Bytes of the command done where `result` ended.
    uint64_t BytesDone(const OperationResult& result) const;

    LoaderEngine& engine_;
    ProgressPrinter& printer_;
    const CliOptions& o_;
    PreparedCommand& prepared_;
};

}  // namespace romlift
