// What romlift-cli does on Ctrl-C (SIGINT) or SIGTERM: end the progress line, say that it was
// interrupted and what had been done, remove a half-written output file, and end by the
// signal as a program killed by it would. Everything the handler needs is prepared here
// beforehand, so the handler itself only writes, unlinks and re-raises.
#pragma once

#include <string>

namespace romlift {

// Installs the handlers (once per process).
void InstallInterruptHandlers();
// The text printed on an interrupt, e.g. "load at 42%: 29400 of 70000 bytes done".
void SetInterruptProgress(const std::string& whatWasDone);
// Whether a progress bar is on screen without its line end.
void SetInterruptLineOpen(bool open);
// A file to remove on an interrupt (empty: none).
void SetInterruptCleanupPath(const std::string& path);

}  // namespace romlift
