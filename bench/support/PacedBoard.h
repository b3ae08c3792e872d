// boardsim --paced (the real agent image, UART bytes at 57600 baud 8N1) started for a
// benchmark on a link of its own, and stopped again.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// Starts `boardsim` --paced --link `link` (plus `--flash flashFile` when given, and `extra`
// options) and waits until the link exists; gives its pid, or -1 when it did not come up.
// With `log`, boardsim's standard error goes to that file.
pid_t startPacedBoard(const std::string& boardsim, const std::string& link,
                      const std::string& flashFile = "", const std::vector<std::string>& extra = {},
                      const std::string& log = "");
// SIGTERM, then waits for it; gives the user and system CPU seconds it used in all.
double stopBoard(pid_t pid);
// The received bytes boardsim said it lost (its closing line in `log`), 0 when it said none.
unsigned long long lostBytes(const std::string& log);

}  // namespace bench
