// boardsim --paced (the real agent image, UART bytes at 57600 baud 8N1) started for a
// benchmark on a link of its own; ChildProcess::Stop ends it and gives the CPU time it used.
#pragma once

#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace bench {

// Starts `boardsim` --paced --link `link` (plus `--flash flashFile` when given, and `extra`
// options) and waits until the link exists; a board that did not come up is not Running()
// when this returns. With `log`, boardsim's standard error goes to that file.
testsupport::ChildProcess startPacedBoard(const std::string& boardsim, const std::string& link,
                                          const std::string& flashFile = "",
                                          const std::vector<std::string>& extra = {},
                                          const std::string& log = "");
// The received bytes boardsim said it lost (its closing line in `log`), 0 when it said none.
unsigned long long lostBytes(const std::string& log);

}  // namespace bench
