// What romlift-cli does on Ctrl-C (SIGINT) or SIGTERM. While an operation runs on the board,
// the first one asks the engine to stop after the current frame (so the board is not left in
// the middle of an answer) and romlift-cli reports it; otherwise, or at a second one, it ends
// the progress line, says that it was interrupted and what had been done, removes a
// half-written output file and ends by the signal, as a program killed by it would. The
// handler only writes, unlinks, stores and re-raises: everything is prepared beforehand.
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
// From now on the first interrupt calls stop(context) and returns (stop must be
// async-signal-safe, as an atomic store is); null: every interrupt ends the program.
void SetInterruptStopper(void (*stop)(void*), void* context);
// Whether an interrupt has asked the operation to stop.
bool InterruptRequested();
// The text given to SetInterruptProgress.
std::string InterruptProgress();

}  // namespace romlift
