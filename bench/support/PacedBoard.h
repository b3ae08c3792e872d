// boardsim --paced (the real agent image, UART bytes at 57600 baud 8N1) started for a
// benchmark on a link of its own, and stopped again.
#pragma once

#include <sys/types.h>

#include <string>

namespace bench {

// Starts `boardsim` --paced --link `link` (plus `--flash flashFile` when given) and waits
// until the link exists; gives its pid, or -1 when it did not come up.
pid_t startPacedBoard(const std::string& boardsim, const std::string& link,
                      const std::string& flashFile = "");
// SIGTERM, then waits for it.
void stopBoard(pid_t pid);

}  // namespace bench
