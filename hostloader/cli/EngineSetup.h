// How romlift-cli's options set up a loader engine: the one way from the command line to the
// engine, for one board and for each board of many (the line plan of --baud, --no-check and
// --unchecked and --require-checked (or the settings file's RequireChecked), --retries, the
// patient connect).
#pragma once

#include "hostloader/cli/CliOptions.h"
#include "hostloader/engine/LoaderEngine.h"

namespace romlift {

void SetUpEngine(const CliOptions& options, LoaderEngine& engine);

// "460800", or "57600 plain" for a line without checked frames: the line speed column of the
// many-boards table.
std::string LineSpeedText(const LineAgreement& line);

}  // namespace romlift
