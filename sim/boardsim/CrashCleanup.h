// What a fatal signal must not leave behind. A link that outlives boardsim can come to point
// at a terminal that another program gets later, and a loader would then talk to the wrong
// thing; so the link goes on every way out: PtyLink::close on a normal end or a stop signal,
// and these handlers on a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), which then let
// the signal end the process as it would have. A SIGBUS inside the mapped flash file means
// another program cut the file short: that is reported as such and ends boardsim with 1.
// (SIGKILL cannot be caught; a link it leaves is found stale and replaced by the next start.)
#pragma once

#include <cstddef>
#include <string>

namespace boardsim {

namespace crashcleanup {

// Installs the handlers (on their own stack, so that a stack overflow is handled too).
void install();
// The link to remove, and the terminal it must still point to for that (PtyLink tells it
// before it makes the link).
void watchLink(const std::string& link, const std::string& device);
// The flash file's mapping, for telling its SIGBUS from any other.
void watchFlashFile(const std::string& path, const void* start, size_t size);
void forget();

}  // namespace crashcleanup

}  // namespace boardsim
