// Ctrl-C (SIGINT) and SIGTERM for benchmate-cli. The first one asks the session to stop the
// wait it is in (the board's reply is given up within one read time-out) and marks the
// session interrupted, which ends it without a report; the handler then goes back to the
// default, so a second one ends the program at once. The handler only stores flags and writes
// one byte to a pipe that the tester's question watches.
#pragma once

class StationSession;

// Installs the handlers for session (once per process). False when the pipe cannot be made.
bool InstallInterruptHandlers(StationSession& session);
// The signal that interrupted the session, 0 while none has.
int InterruptSignal();
// A descriptor that becomes readable once the session is interrupted (-1 before install).
int InterruptFd();
